// Runs a libFuzzer target over its seed corpus (every file of the folders given), so that the
// seeds stay valid inputs and the target runs in every test build, fuzzer or not.
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho);

int main(int argc, char** argv) {
  int arquivos = 0;
  for (int i = 1; i < argc; ++i) {
    const QDir pasta(QString::fromLocal8Bit(argv[i]));
    for (const auto& info : pasta.entryInfoList(QDir::Files)) {
      QFile f(info.filePath());
      if (!f.open(QIODevice::ReadOnly)) return 1;
      const QByteArray b = f.readAll();
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(b.constData()),
                             static_cast<size_t>(b.size()));
      ++arquivos;
    }
  }
  std::printf("%d entradas\n", arquivos);
  return arquivos > 0 ? 0 : 1;
}
