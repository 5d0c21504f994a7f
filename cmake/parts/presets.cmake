# Desktop services (trash, reveal, open page) talk to the session through GIO.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(Kelvo PUBLIC PkgConfig::GIO)
