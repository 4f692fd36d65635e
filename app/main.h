#pragma once
// The module's start-up and its root view CorvaleEnterprise (raiz.h).
#include "raiz.h"

// The home screens the product shows: the sign-in screen and the main screen.
Telas telasDoProduto();
