# The project's own partitioned convolver over FFTW (single precision): a static
# library of its own, kept out of the shared-code glob and linked into it.
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)

file(GLOB KELVO_FFTCONVOLVER_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/source/fftconvolver/*.cpp")
add_library(fftconvolver STATIC ${KELVO_FFTCONVOLVER_SOURCES})
target_include_directories(fftconvolver PUBLIC "${CMAKE_SOURCE_DIR}/source")
target_link_libraries(fftconvolver PUBLIC PkgConfig::FFTW3F)
# The multiply-accumulate loops must vectorise in every build type.
target_compile_options(fftconvolver PRIVATE -O3 -Wall -Wextra)

target_link_libraries(Kelvo PUBLIC fftconvolver)
