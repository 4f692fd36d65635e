#pragma once
// Bytes from the operating system's cryptographically secure generator.
#include <QByteArray>

namespace plataforma {

QByteArray bytesAleatorios(int quantos);

} // namespace plataforma
