# How the tests are registered with ctest, for every folder of tests/.

# A Qt Test program of the window's (tests/ui, tests/vcl), run on Qt's
# offscreen platform against the recording reader library. One process per
# test function where FUNCTIONS... names them; ENVIRONMENT adds to or
# overrides the window tests' own.
#   window_test(NAME [FUNCTIONS...] [ENVIRONMENT var=value...])
function(window_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT")
    set(environment
        QT_QPA_PLATFORM=offscreen
        LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/bin/recording
        # The tests' windows are their own: no user settings, no desktop theme.
        XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/config
        QT_QPA_PLATFORMTHEME=
        # Under the sanitizers: fontconfig's own leak as it loads its
        # configuration, and no other.
        LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/e2e/lsan.supp:fast_unwind_on_malloc=0
        ${arg_ENVIRONMENT})
    add_executable(${name} ${name}.cpp)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE window_test_support project_options)
    if(arg_UNPARSED_ARGUMENTS)
        foreach(function IN LISTS arg_UNPARSED_ARGUMENTS)
            add_test(NAME ${name}.${function} COMMAND ${name} ${function})
            set_tests_properties(${name}.${function} PROPERTIES
                ENVIRONMENT "${environment}" LABELS window)
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" LABELS window)
    endif()
endfunction()
