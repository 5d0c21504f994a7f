#!/bin/sh
# Compiler launcher: compiler-cache.sh <ccache> <compiler> <arguments...>
# The cache ignores __DATE__ and __TIME__. JUCE's juce_Time.cpp expands them (for
# Time::getCompilationDate, which nothing here reads) and juce_Time.h names one in a
# comment, so otherwise juce_core would be compiled again on every build and every
# source that includes JUCE again on every new day. The product's own build date comes
# from the commit (cmake/parts/buildinfo.cmake), not from these macros.
ccache=$1
shift
sloppiness=$("$ccache" --get-config sloppiness 2>/dev/null || true)
case ",$sloppiness," in
    *,time_macros,*) ;;
    *) CCACHE_SLOPPINESS="${sloppiness:+$sloppiness,}time_macros"; export CCACHE_SLOPPINESS ;;
esac
exec "$ccache" "$@"
