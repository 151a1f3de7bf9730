# Installation tree: <prefix>/ is the product root, ZAD/ the installation root, ZAD/BIN the program folder.
set(X01_BIN_DIR ZAD/BIN)
install(TARGETS x01check RUNTIME DESTINATION ${X01_BIN_DIR})
foreach(dir ZAD/Temp ZAD/Log ZAD/DB ZAD/LIB ZAD/UpLoad ${X01_BIN_DIR}/Temp)
    install(DIRECTORY DESTINATION ${dir})
endforeach()
# The launcher lives in ZAD/LIB; the program copies it beside itself at every hand-off.
install(TARGETS vorlane RUNTIME DESTINATION ZAD/LIB)
install(TARGETS fennolux RUNTIME DESTINATION ${X01_BIN_DIR})

# The protected settings files made at build time from resources/ (src/tools/x01dat).
install(FILES ${CMAKE_BINARY_DIR}/settings/x01.dat ${CMAKE_BINARY_DIR}/settings/TaxAdd.dat
        DESTINATION ${X01_BIN_DIR})
# A distributor's secrets override travels with the program it was built for.
if(X01_SECRETS_FILE)
    install(FILES ${X01_SECRETS_FILE} DESTINATION ${X01_BIN_DIR} RENAME X01Secrets.ini)
endif()

# Version resources of the executables on Windows.
if(WIN32)
    enable_language(RC)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/X01VersionResource.cmake)
x01_add_version_resources(Quarnel x01check x01dat vorlane fennolux)

# The desktop program.
install(TARGETS Quarnel RUNTIME DESTINATION ${X01_BIN_DIR})
# A distributor's service addresses (see the README) travel with the program.
if(X01_SERVICE_FILE)
    install(FILES ${X01_SERVICE_FILE} DESTINATION ${X01_BIN_DIR} RENAME X01Service.ini)
endif()
# Dlist.dat: the library files below the program folder with their SHA-256, written once everything else is
# in place; the programs refuse to start beside a library that is not listed or was altered.
install(CODE "
    execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DDIR=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${X01_BIN_DIR}\"
                            -P \"${CMAKE_CURRENT_LIST_DIR}/X01LibraryList.cmake\"
                    COMMAND_ERROR_IS_FATAL ANY)
")
