# Installation tree: <prefix>/ is the product root, ZAD/ the installation root, ZAD/BIN the program folder.
set(X01_BIN_DIR ZAD/BIN)
install(TARGETS x01check RUNTIME DESTINATION ${X01_BIN_DIR})
foreach(dir ZAD/Temp ZAD/Log ZAD/DB ZAD/LIB ZAD/UpLoad ${X01_BIN_DIR}/Temp)
    install(DIRECTORY DESTINATION ${dir})
endforeach()
