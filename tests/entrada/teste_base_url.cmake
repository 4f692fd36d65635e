# cmake -DRAIZ=<source> -P teste_base_url.cmake: which service origins the build accepts.
include(${RAIZ}/cmake/base_url.cmake)

set(aceitas
  "https://app.corvale.com.br"
  "https://app.corvale.com.br/"
  "HTTPS://App.Corvale.com.br:8443/base"
  "http://127.0.0.1:41234"
  "http://localhost"
  "http://LOCALHOST:8080/"
)
set(recusadas
  "http://app.corvale.com.br"
  "http://app.corvale.com.br:80/"
  "HTTP://exemplo.com"
  "http://127.0.0.1.exemplo.com"
  "http://localhost.exemplo.com:8080"
  "http://127.0.0.1@exemplo.com"
  "http://localhost:80@exemplo.com/"
  "https://usuario:senha@app.corvale.com.br"
  "http://192.168.0.10:8080"
  "http://[::ffff:7f00:1]:8080"
  "ftp://app.corvale.com.br"
  "ws://127.0.0.1:8080"
  "app.corvale.com.br"
  "https://"
  "https://app.corvale.com.br:porta"
  "https://app.corvale.com.br/?x=1"
  "https://app.corvale.com.br/\"a"
  ""
)

set(falhas "")
foreach(url IN LISTS aceitas)
  corvale_problema_base_url("${url}" problema)
  if(problema)
    string(APPEND falhas "\n  refused ${url}: ${problema}")
  endif()
endforeach()
foreach(url IN LISTS recusadas)
  corvale_problema_base_url("${url}" problema)
  if(NOT problema)
    string(APPEND falhas "\n  accepted ${url}")
  endif()
endforeach()
if(falhas)
  message(FATAL_ERROR "wrong answers:${falhas}")
endif()
