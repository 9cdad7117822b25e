# Precompiled headers shared across targets, to keep build time down on small machines.
#
# Most test programs are a single source file, so a precompiled header per target would cost as
# much as it saves. Instead each family of targets (Qt code, Qt tests, plain GoogleTest tests)
# reuses one header precompiled by a small holder target that is compiled with the same flags.
# The headers are only those the families already include everywhere; a translation unit never
# relies on them, it still includes what it uses (a build with VONDREL_PCH=OFF proves it).
#
# Contract: call vondrel_precompile_headers() once, at the end of the top-level CMakeLists.txt,
# after every target exists. Targets are sorted into families by what they link directly.

set(_vondrel_pch_qt <QApplication> <QComboBox> <QCoreApplication> <QImage> <QLabel> <QLineEdit>
  <QMdiArea> <QMdiSubWindow> <QMenu> <QObject> <QPointer> <QPushButton> <QString> <QThread>
  <QTimer> <QTreeView> <QWidget>)
set(_vondrel_pch_gtest <gtest/gtest.h>)
# Sources that GCC 12 then compiles into a false -Warray-bounds (std::string moves inlined into
# vector<string>::insert), which -Werror turns into a failed build: they parse their headers.
set(_vondrel_pch_skip e2e_close_test)

# Appends to OUT every buildsystem target defined in DIR and the folders below it.
function(_vondrel_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vondrel_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Creates the holder target NAME that precompiles HEADERS with the usage requirements of LIBS.
function(_vondrel_pch_holder name libs headers)
  set(source ${CMAKE_BINARY_DIR}/vondrel_pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Only here to carry the precompiled header.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${libs})
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

function(vondrel_precompile_headers)
  if(NOT VONDREL_PCH)
    return()
  endif()
  _vondrel_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(qt_targets)
  set(qt_test_targets)
  set(gtest_targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target IN_LIST _vondrel_pch_skip OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    set(uses_qt OFF)
    set(uses_gtest OFF)
    if(links MATCHES "Qt6::|vondrel_app|vondrel_monitor")
      set(uses_qt ON)
    endif()
    if(links MATCHES "GTest::|vondrel_test_main")
      set(uses_gtest ON)
    endif()
    if(uses_qt AND uses_gtest)
      list(APPEND qt_test_targets ${target})
    elseif(uses_qt)
      list(APPEND qt_targets ${target})
    elseif(uses_gtest)
      list(APPEND gtest_targets ${target})
    endif()
  endforeach()

  if(qt_targets)
    _vondrel_pch_holder(vondrel_pch_qt "Qt6::Widgets" "${_vondrel_pch_qt}")
  endif()
  if(qt_test_targets)
    _vondrel_pch_holder(vondrel_pch_qt_test "Qt6::Widgets;GTest::gtest"
      "${_vondrel_pch_qt};${_vondrel_pch_gtest}")
  endif()
  if(gtest_targets)
    _vondrel_pch_holder(vondrel_pch_gtest "GTest::gtest" "${_vondrel_pch_gtest}")
  endif()
  foreach(target IN LISTS qt_targets)
    target_precompile_headers(${target} REUSE_FROM vondrel_pch_qt)
  endforeach()
  foreach(target IN LISTS qt_test_targets)
    target_precompile_headers(${target} REUSE_FROM vondrel_pch_qt_test)
  endforeach()
  foreach(target IN LISTS gtest_targets)
    target_precompile_headers(${target} REUSE_FROM vondrel_pch_gtest)
  endforeach()
endfunction()
