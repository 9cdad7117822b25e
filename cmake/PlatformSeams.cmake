# A library keeps the platform halves of its seams in its platform/ folder, one file per seam and
# platform: Name_posix.cpp and Name_windows.cpp. The build takes the halves of the platform it
# targets, so platform conditionals stay inside those files.
if(WIN32)
  set(VONDREL_PLATFORM windows)
else()
  set(VONDREL_PLATFORM posix)
endif()

# Adds the platform halves found in DIR/platform/ to TARGET.
function(vondrel_platform_sources target dir)
  file(GLOB halves CONFIGURE_DEPENDS ${dir}/platform/*_${VONDREL_PLATFORM}.cpp)
  target_sources(${target} PRIVATE ${halves})
endfunction()
