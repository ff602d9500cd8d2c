# Writes a script file as the C++ text kBridge, one raw string literal:
#   cmake -DIN=src/shell/bridge.js -DOUT=FILE -P embed_script.cmake
file(READ "${IN}" script)
if(script MATCHES "\\)JS\"")
  message(FATAL_ERROR "${IN} holds )JS\", which would end the raw string literal")
endif()
file(WRITE "${OUT}" "constexpr const char* kBridge = R\"JS(${script})JS\";\n")
