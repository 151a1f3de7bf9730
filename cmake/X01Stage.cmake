# Installation tree: <prefix>/ is the product root, ZAD/ the installation root, ZAD/BIN the program folder.
set(X01_BIN_DIR ZAD/BIN)
install(TARGETS x01check RUNTIME DESTINATION ${X01_BIN_DIR})
foreach(dir ZAD/Temp ZAD/Log ZAD/DB ZAD/LIB ZAD/UpLoad ${X01_BIN_DIR}/Temp)
    install(DIRECTORY DESTINATION ${dir})
endforeach()
# The launcher lives in ZAD/LIB; the program copies it beside itself at every hand-off.
install(TARGETS vorlane RUNTIME DESTINATION ZAD/LIB)
install(TARGETS fennolux RUNTIME DESTINATION ${X01_BIN_DIR})
