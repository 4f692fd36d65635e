# Sign-in: the Google flow against a real loopback round trip, and the sign-in screen.
corvale_teste(teste_google_login FONTES entrada/teste_google_login.cpp
  LIBS corvale_auth corvale_apoio)
corvale_teste(teste_entrada FONTES entrada/teste_entrada.cpp
  LIBS corvale_entrada corvale_raiz corvale_sons corvale_apoio)
