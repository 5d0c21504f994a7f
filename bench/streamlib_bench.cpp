// The streaming library's decoding cost against the ffmpeg program on the same
// files in the same run, and the cost of the audio thread's read.
//
// Files are served over loopback HTTP by a forked child process, so neither side's
// CPU time includes the server. The library is loaded at run time through the
// product's binding from the build tree's staging folder.

#include "kelvo/BassBinding.h"
#include "support/QuietProgram.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
    // Length of each generated test file in seconds; the ffmpeg reference's CPU time is divided by
    // this fixed length rather than by a measured one.
    constexpr int fileSeconds = 60;

    // One encoding under test: the suffix of the benchmark's name, the ffmpeg encoder arguments
    // appended after the shared input options, and the file extension.
    struct Format { const char* name; std::vector<std::string> args; const char* ext; };
    const Format formats[] = {
        { "mp3",    { "-c:a", "libmp3lame", "-b:a", "128k" }, "mp3" },
        { "aac",    { "-c:a", "aac", "-b:a", "128k", "-f", "adts" }, "aac" },
        { "vorbis", { "-c:a", "libvorbis" }, "ogg" },
        { "opus",   { "-c:a", "libopus", "-b:a", "96k" }, "opus" },
        { "flac",   { "-c:a", "flac" }, "flac" },
    };

    using kelvotest::readFile;
    using kelvotest::runProgram;

    // Total CPU time of a finished child from its rusage, user plus system; for example 1 s 500000
    // µs user and 0 s 250000 µs system gives 1.75.
    double cpuSeconds (const rusage& r)
    {
        return (double) r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + (double) r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
    }

    // CPU time used so far by this whole process, every thread included, so the library's own
    // threads count toward its cost; the difference of two calls is the cost of the work between
    // them.
    double processCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + ts.tv_nsec / 1e9;
    }

    // A child process serving "/<name>" from a folder; "/loop/<name>" repeats it 25 times.
    class FileServer
    {
    public:
        // Binds to loopback on port 0 so the kernel picks a free port, which getsockname reads
        // back, then forks: the child serves forever and the parent keeps only the port and the
        // pid.
        explicit FileServer (const std::string& dir)
        {
            listenFd = socket (AF_INET, SOCK_STREAM, 0);
            int one = 1;
            setsockopt (listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
            sockaddr_in addr {};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            bind (listenFd, (sockaddr*) &addr, sizeof (addr));
            listen (listenFd, 16);
            socklen_t len = sizeof (addr);
            getsockname (listenFd, (sockaddr*) &addr, &len);
            port = ntohs (addr.sin_port);

            pid = fork();
            if (pid == 0)
            {
                // Ignoring SIGPIPE means a client that hangs up mid-body makes send fail, which
                // ends that response, instead of ending the server child.
                signal (SIGPIPE, SIG_IGN);
                for (;;)
                {
                    // Connections are served one at a time, in arrival order; a failed accept just
                    // tries again.
                    const int fd = accept (listenFd, nullptr, nullptr);
                    if (fd < 0)
                        continue;
                    std::string request;
                    char buf[1024];
                    // Reads until the end of the request headers, or until the peer closes or
                    // errs; only the request line is used.
                    while (request.find ("\r\n\r\n") == std::string::npos)
                    {
                        const auto n = recv (fd, buf, sizeof (buf), 0);
                        if (n <= 0) break;
                        request.append (buf, (size_t) n);
                    }
                    // Skips the four characters of "GET " and stops at the next space, so "GET
                    // /loop/mp3.mp3 HTTP/1.1" gives "/loop/mp3.mp3".
                    auto path = request.substr (4, request.find (' ', 4) - 4);
                    int repeat = 1;
                    // Dropping five characters keeps the leading slash: "/loop/mp3.mp3" becomes
                    // "/mp3.mp3", sent 25 times back to back as one body, 1500 s of audio from a
                    // 60 s file.
                    if (path.rfind ("/loop/", 0) == 0) { repeat = 25; path = path.substr (5); }
                    const auto body = readFile (dir + path);
                    // The header has no Content-Length, so the client learns that the body has
                    // ended when the connection closes.
                    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
                    bool ok = send (fd, head.data(), head.size(), 0) > 0;
                    // The inner loop repeats until each copy is fully sent, since send may write
                    // only part; any failure stops the whole response.
                    for (int r = 0; r < repeat && ok; ++r)
                        for (size_t pos = 0; pos < body.size() && ok;)
                        {
                            const auto n = send (fd, body.data() + pos, body.size() - pos, 0);
                            ok = n > 0;
                            pos += ok ? (size_t) n : 0;
                        }
                    close (fd);
                }
            }
            // Reached only in the parent, because the child's loop never returns; the child is
            // left as the only one accepting.
            close (listenFd);
        }

        // The child never exits on its own, so it is killed and then reaped.
        ~FileServer()
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }

        std::string url (const std::string& path) const { return "http://127.0.0.1:" + std::to_string (port) + path; }

    private:
        int listenFd = -1, port = 0;
        pid_t pid = -1;
    };

    /** Files, server and library, set up once for the whole run. */
    struct Setup
    {
        std::string dir;
        std::unique_ptr<FileServer> server;
        // Held through a pointer so the destructor can release it before the files and the folder
        // are removed.
        std::unique_ptr<juce::SharedResourcePointer<BassLibraryHolder>> holder;
        const BassBinding::Functions* f = nullptr;

        // Makes a unique temporary folder, has ffmpeg encode the same 60 s 440 Hz stereo sine into
        // every format, starts the server on that folder, then loads the library from the staging
        // folder beside the executable's folder.
        Setup()
        {
            char pattern[] = "/tmp/kelvo-bench-XXXXXX";
            dir = mkdtemp (pattern);
            for (auto& fmt : formats)
            {
                std::vector<std::string> args { "ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
                                                "sine=frequency=440:sample_rate=44100:duration=" + std::to_string (fileSeconds),
                                                "-ac", "2" };
                args.insert (args.end(), fmt.args.begin(), fmt.args.end());
                args.push_back (dir + "/" + fmt.name + "." + fmt.ext);
                runProgram (args);
            }
            server = std::make_unique<FileServer> (dir);

            // The library and add-ons as built, loaded the way the product loads them.
            const auto stage = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                   .getParentDirectory().getSiblingFile ("streamlib_stage");
            // Set before the holder and the function table are created, so both see the staging
            // folder.
            setenv ("KELVO_INSTALL_DIR", stage.getFullPathName().toRawUTF8(), 1);
            holder = std::make_unique<juce::SharedResourcePointer<BassLibraryHolder>>();
            // If this stays null, each benchmark skips with an error.
            f = BassBinding::getFunctions();
        }

        ~Setup()
        {
            holder.reset();
            for (auto& fmt : formats)
                std::remove ((dir + "/" + fmt.name + "." + fmt.ext).c_str());
            rmdir (dir.c_str());
        }

        std::string path (const Format& fmt) const { return std::string ("/") + fmt.name + "." + fmt.ext; }
    };

    // Built on the first call from a benchmark, so a run that selects none of them encodes
    // nothing; it lives until the program exits.
    Setup& setup()
    {
        static Setup s;
        return s;
    }

    // Compares CPU per second of audio: the library decoding the whole file over HTTP inside this
    // process, against a single-threaded ffmpeg child decoding the same address to float.
    void decodeCost (benchmark::State& state, const Format& fmt)
    {
        auto& s = setup();
        if (s.f == nullptr || ! (*s.holder)->isOk())
        {
            state.SkipWithError ("streaming library not loaded");
            return;
        }

        for (auto _ : state)
        {
            // Ours: everything from the open to the last frame pulled.
            s.f->SetConfig (BASS_CONFIG_NET_BUFFER, 10000);
            s.f->SetConfig (BASS_CONFIG_NET_PREBUF, 0);
            // Sampled after the settings and before the open, so connecting, buffering and
            // decoding all count.
            const double cpuBefore = processCpuSeconds();
            const HSTREAM h = s.f->StreamCreateURL (s.server->url (s.path (fmt)).c_str(), 0, 0xB00100, nullptr, nullptr);
            if (h == 0)
            {
                state.SkipWithError ("open failed");
                return;
            }
            BASS_CHANNELINFO info {};
            s.f->ChannelGetInfo (h, &info);
            // 8192 frames of interleaved floats; the byte count passed below is the vector size
            // times four bytes per float.
            std::vector<float> buffer (8192 * info.chans);
            uint64_t frames = 0;
            for (;;)
            {
                const DWORD got = s.f->ChannelGetData (h, buffer.data(), (DWORD) (buffer.size() * 4) | BASS_DATA_FLOAT);
                // All ones ends the loop; zero means nothing is ready yet, so the loop sleeps 200
                // µs before asking again instead of spinning.
                if (got == (DWORD) -1)
                    break;
                if (got == 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                // Bytes to frames at four bytes per float per channel: 65536 bytes of stereo is
                // 8192 frames.
                frames += got / (4 * info.chans);
            }
            s.f->StreamFree (h);
            const double ours = processCpuSeconds() - cpuBefore;

            // The reference: the ffmpeg program decoding the same address to float.
            rusage ru {};
            runProgram ({ "ffmpeg", "-nostdin", "-threads", "1", "-i", s.server->url (s.path (fmt)), "-f", "f32le", "-" }, &ru);
            const double reference = cpuSeconds (ru);

            // The library side is divided by the frames it actually delivered and ffmpeg by the
            // nominal 60 s; a ratio above 1 means the library spent more CPU per audio second.
            const double audioSeconds = (double) frames / info.freq;
            state.counters["streamlib_cpu_ms_per_audio_s"] = ours * 1000 / audioSeconds;
            state.counters["ffmpeg_cpu_ms_per_audio_s"] = reference * 1000 / fileSeconds;
            state.counters["ratio"] = (ours / audioSeconds) / (reference / fileSeconds);
            state.counters["audio_s"] = audioSeconds;
        }
    }

    // Times each 512-frame stereo read on a playing stream beside a plain memcpy of the same 4096
    // bytes, and reports medians and worst cases.
    void audioThreadRead (benchmark::State& state)
    {
        auto& s = setup();
        if (s.f == nullptr)
        {
            state.SkipWithError ("streaming library not loaded");
            return;
        }

        for (auto _ : state)
        {
            s.f->SetConfig (BASS_CONFIG_NET_BUFFER, 10000);
            s.f->SetConfig (BASS_CONFIG_NET_PREBUF, 100);
            // 100000 reads of 512 frames at 44.1 kHz ask for about 1161 s of audio, less than the
            // 1500 s the looped file holds.
            const HSTREAM h = s.f->StreamCreateURL (s.server->url ("/loop" + s.path (formats[0])).c_str(), 0, 0xB00100, nullptr, nullptr);
            if (h == 0)
            {
                state.SkipWithError ("open failed");
                return;
            }
            // Polls every 1 ms until the stream reports playing, with no time limit.
            while (s.f->ChannelIsActive (h) != BASS_ACTIVE_PLAYING)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            constexpr int calls = 100000;
            std::vector<float> out (512 * 2), source (512 * 2, 0.25f);
            std::vector<double> ours, reference;
            // Reserved ahead so that pushing the timings never allocates between calls.
            ours.reserve (calls);
            reference.reserve (calls);
            uint64_t delivered = 0;

            for (int i = 0; i < calls; ++i)
            {
                auto t0 = std::chrono::steady_clock::now();
                const DWORD got = s.f->ChannelGetData (h, out.data(), (DWORD) (out.size() * 4) | BASS_DATA_FLOAT);
                auto t1 = std::chrono::steady_clock::now();
                ours.push_back (std::chrono::duration<double, std::nano> (t1 - t0).count());
                // Short or failed reads still count as calls, so they lower the full-block
                // fraction below.
                if (got != (DWORD) -1)
                    delivered += got;

                // Reference: the bare copy of the same block.
                t0 = std::chrono::steady_clock::now();
                std::memcpy (out.data(), source.data(), out.size() * 4);
                benchmark::DoNotOptimize (out.data());
                t1 = std::chrono::steady_clock::now();
                reference.push_back (std::chrono::duration<double, std::nano> (t1 - t0).count());
            }
            s.f->StreamFree (h);

            // Partial sort that places the middle element; with 100000 values it returns element
            // 50000, the upper of the two middles, and reorders the vector, which max_element does
            // not mind.
            auto median = [] (std::vector<double>& v) { std::nth_element (v.begin(), v.begin() + (long) v.size() / 2, v.end()); return v[v.size() / 2]; };
            state.counters["getdata_median_ns"] = median (ours);
            state.counters["getdata_max_ns"] = *std::max_element (ours.begin(), ours.end());
            state.counters["memcpy_median_ns"] = median (reference);
            state.counters["memcpy_max_ns"] = *std::max_element (reference.begin(), reference.end());
            // Bytes delivered over bytes requested, 100000 × 512 × 2 × 4; 1.0 means every read
            // came back full.
            state.counters["full_blocks_fraction"] = (double) delivered / ((double) calls * 512 * 2 * 4);
        }
    }

    // Runs during static initialisation, before main starts the benchmarks; each lambda holds a
    // reference to its entry in the static array.
    const int registered = []
    {
        for (auto& fmt : formats)
            benchmark::RegisterBenchmark ((std::string ("DecodeCpuPerAudioSecond/") + fmt.name).c_str(),
                                          [&fmt] (benchmark::State& st) { decodeCost (st, fmt); })
                ->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark ("AudioThreadGetData512StereoFrames", audioThreadRead)
            ->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
        return 0;
    }();
}
