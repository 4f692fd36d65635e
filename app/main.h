#pragma once
// The module's start-up and its root view CorvaleEnterprise (raiz.h).
#include "raiz.h"

namespace plataforma {
class Notificador;
}

// The home screens the product shows: the sign-in screen and the main screen, which shows the
// system's notifications through notificador (may be null).
Telas telasDoProduto(plataforma::Notificador* notificador = nullptr);
