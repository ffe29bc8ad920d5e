# orlune_add_test(NAME name SOURCES files... LIBS targets... [DESKTOP | WAYLAND] [TIMEOUT s])
#
# Plain tests run on the offscreen platform with private XDG folders (tests/support TestEnv).
# DESKTOP tests need the session made by scripts/with-desktop (X11, tray, keyring, audio);
# they share one display and one microphone, so they take the "desktop" lock and never overlap.
# Without that session (no ORLUNE_DESKTOP in the environment) they skip themselves.
# WAYLAND tests need the Wayland session of scripts/with-wayland-desktop; they take its lock, and
# scripts/test runs them there, apart from the X11 ones.
function(orlune_add_test)
  cmake_parse_arguments(T "DESKTOP;WAYLAND" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test orlune_testsupport ${T_LIBS})
  # The test's own code needs no more than -O1, which compiles in two thirds of the time of the
  # release flags; the code under test keeps the build's own flags. Only in Release: the
  # sanitizer build is unoptimised, and its precompiled header must match every unit's level.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${T_NAME} PRIVATE -O1)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(ORLUNE_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")  # sanitized code runs a few times slower
  endif()
  if(T_WAYLAND)
    set_tests_properties(${T_NAME} PROPERTIES
      LABELS wayland RESOURCE_LOCK wayland-desktop TIMEOUT ${T_TIMEOUT})
  elseif(T_DESKTOP)
    set_tests_properties(${T_NAME} PROPERTIES
      LABELS desktop RESOURCE_LOCK desktop TIMEOUT ${T_TIMEOUT})
  else()
    set_tests_properties(${T_NAME} PROPERTIES
      LABELS unit TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
