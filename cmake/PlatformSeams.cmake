# A library keeps the platform halves of its seams in its platform/ folder, one file per seam and
# platform: Name_posix.cpp and Name_windows.cpp. The build takes the halves of the platform it
# targets, so platform conditionals stay inside those files.
# VONDREL_SOCKET_LIBRARIES: what a library whose seams call the socket API links besides (the
# C library holds it on POSIX).
if(WIN32)
  set(VONDREL_PLATFORM windows)
  set(VONDREL_SOCKET_LIBRARIES ws2_32)
else()
  set(VONDREL_PLATFORM posix)
  set(VONDREL_SOCKET_LIBRARIES)
endif()

# Adds to TARGET this platform's half of each named seam in DIR/platform/.
function(vondrel_platform_sources target dir)
  foreach(seam IN LISTS ARGN)
    target_sources(${target} PRIVATE ${dir}/platform/${seam}_${VONDREL_PLATFORM}.cpp)
  endforeach()
endfunction()
