# orv_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [WM_SCREENS <desktop...>])
# One QtTest executable per behaviour group, registered with CTest; each runs under an X server of its own.
# A test that places windows also runs once per desktop of WM_SCREENS,
# "[<wm>-]<W>x<H>[+<W>x<H>][-panel[-<edge>]][-<dpi>dpi][-x<factor>]": under a window manager (openbox unless
# named: openbox, metacity) on a screen of that size (two monitors side by side with "+"), with "-panel" a panel
# that takes ${ORV_PANEL_HEIGHT} px along the bottom edge (or the edge named: top, bottom, left), at that many dots
# per inch (96 unless named: at 192 Qt scales by 2 by itself) and with QT_SCALE_FACTOR=<factor>, as
# "<name>@<wm>-<desktop>". Every test sees ${ORV_FONT} as its Chinese font; a test whose sources use the shared
# visual check (tests/common/visualcheck.h) also runs as "<name>@<tag>" under each font of ORV_OTHER_FONTS.
set(ORV_WITH_XVFB ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh)
set(ORV_PANEL_HEIGHT 30)
set(ORV_FONT "WenQuanYi Micro Hei")
# <tag>=<family>: the Chinese fonts users' desktops show besides ORV_FONT, each installed by scripts/setup.sh.
set(ORV_OTHER_FONTS "noto=Noto Sans CJK SC")

# orv_desktop_test(<name> <desktop> <environment>): registers test <name> on one desktop of WM_SCREENS.
function(orv_desktop_test name desktop environment)
  set(scale "")
  if(desktop MATCHES "^(.+)(-x([0-9]+(\\.[0-9]+)?))$")
    set(desktop ${CMAKE_MATCH_1})
    set(scale ${CMAKE_MATCH_2})
    list(APPEND environment "QT_SCALE_FACTOR=${CMAKE_MATCH_3}")
  endif()
  if(desktop MATCHES "^(.+)(-([1-9][0-9]*)dpi)$")
    set(desktop ${CMAKE_MATCH_1})
    set(scale ${CMAKE_MATCH_2}${scale})
    list(APPEND environment "ORV_DPI=${CMAKE_MATCH_3}")
  endif()
  if(NOT desktop MATCHES "^((openbox|metacity)-)?([1-9][0-9]*x[1-9][0-9]*(\\+[1-9][0-9]*x[1-9][0-9]*)?)(-panel(-(top|bottom|left))?)?$")
    message(FATAL_ERROR "${name}: \"${desktop}\" is not a desktop of WM_SCREENS ([<wm>-]<W>x<H>[+<W>x<H>][-panel[-<edge>]][-<dpi>dpi][-x<factor>])")
  endif()
  set(wm openbox)
  if(CMAKE_MATCH_2)
    set(wm ${CMAKE_MATCH_2})
  endif()
  set(screen ${CMAKE_MATCH_3})
  set(test ${name}@${wm}-${screen})
  set(environment "${environment};ORV_WM=${wm};ORV_SCREEN=${screen}")
  if(CMAKE_MATCH_5)
    set(edge bottom)
    if(CMAKE_MATCH_7)
      set(edge ${CMAKE_MATCH_7})
    endif()
    set(test ${test}${CMAKE_MATCH_5})
    set(environment
        "${environment};ORV_PANEL=${ORV_PANEL_HEIGHT};ORV_PANEL_EDGE=${edge};ORV_PANEL_BIN=$<TARGET_FILE:orv-panel>")
  endif()
  set(test ${test}${scale})
  add_test(NAME ${test} COMMAND ${ORV_WITH_XVFB} $<TARGET_FILE:${name}>)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
  set(ORV_DESKTOP_TEST ${test} PARENT_SCOPE)
endfunction()

# orv_test_environment(<out> <timeout>): the environment of a test that CTest stops after <timeout> s.
function(orv_test_environment out timeout)
  # A test that hangs prints the stacks of its threads (through gdb) half a minute before CTest would kill it,
  # so a hang seen once can be told apart from the next (see common/testenvironment.cpp). QtTest's own
  # watchdog, whose dump of every local variable is too long for a CI log to keep, never fires first.
  math(EXPR hang_ms "(${timeout} - 30) * 1000")
  math(EXPR function_timeout_ms "${timeout} * 1000")
  # Libraries whose own allocations LeakSanitizer does not report, each with its reason. GCC 12's ASan takes a
  # dynamic TLS block that starts a page for one with a header of an older C library and records a wild range,
  # on which the leak check dies; left alone, __tls_get_addr needs no such guess: glibc allocates these blocks
  # on the heap, where the check reaches them through each thread's block list (tests/sanitizer/dynamictls).
  # The processes a test starts inherit both.
  set(${out} "ASAN_OPTIONS=intercept_tls_get_addr=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;ORV_TEST_HANG_MS=${hang_ms};QTEST_FUNCTION_TIMEOUT=${function_timeout_ms}"
      PARENT_SCOPE)
endfunction()

# orv_uses_visual_check(<out> <sources...>): whether one of the C++ sources checks what a user sees.
function(orv_uses_visual_check out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(path MATCHES "\\.cpp$" AND EXISTS ${path})
      file(STRINGS ${path} uses REGEX "VERIFY_LOOKS_RIGHT|visualcheck::(faults|textFits|labelFault|buttonFault)")
      if(uses)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
endfunction()

function(orv_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;WM_SCREENS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(SANITIZE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/keepmodules.cpp)
  endif()
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  target_link_libraries(${name} PRIVATE orv_testenvironment)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  orv_test_environment(environment ${T_TIMEOUT})
  add_test(NAME ${name} COMMAND ${ORV_WITH_XVFB} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment};ORV_FONT=${ORV_FONT}")
  set(registered ${name})
  if(T_SOURCES MATCHES "\\.cpp")
    orv_uses_visual_check(visual ${T_SOURCES})
    if(visual)
      foreach(font IN LISTS ORV_OTHER_FONTS)
        string(REGEX MATCH "^[^=]+" tag ${font})
        string(REGEX REPLACE "^[^=]+=" "" family ${font})
        add_test(NAME ${name}@${tag} COMMAND ${ORV_WITH_XVFB} $<TARGET_FILE:${name}>)
        set_tests_properties(${name}@${tag} PROPERTIES ENVIRONMENT "${environment};ORV_FONT=${family}")
        list(APPEND registered ${name}@${tag})
      endforeach()
    endif()
  endif()
  list(APPEND environment "ORV_FONT=${ORV_FONT}")
  foreach(desktop IN LISTS T_WM_SCREENS)
    orv_desktop_test(${name} ${desktop} "${environment}")
    list(APPEND registered ${ORV_DESKTOP_TEST})
  endforeach()
  set_tests_properties(${registered} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${registered} PROPERTIES LABELS "${T_LABELS}")
  endif()
  # Real pages in Qt WebEngine: leaks are checked before the engine's shut-down (see gltestmain.h).
  if("webengine" IN_LIST T_LABELS)
    target_compile_definitions(${name} PRIVATE ORV_LOADS_PAGES)
    # Under the sanitizers Chromium's processes take several cores each: fewer such tests run side by side.
    if(SANITIZE)
      set_tests_properties(${registered} PROPERTIES PROCESSORS 3)
    endif()
  endif()
  # The longest tests start first, so that none of them is left running alone at the end of a parallel run.
  if(T_TIMEOUT GREATER 300)
    set_tests_properties(${registered} PROPERTIES COST 20)
  elseif("webengine" IN_LIST T_LABELS)
    set_tests_properties(${registered} PROPERTIES COST 10)
  endif()
  if(T_RESOURCE_LOCK)
    set_tests_properties(${registered} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  # Every CTest name of this test, for properties set after it.
  set(ORV_TESTS_OF_${name} ${registered} PARENT_SCOPE)
endfunction()
