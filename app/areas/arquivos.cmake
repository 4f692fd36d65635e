# Files of the person's disk: the system's open and save dialogs, and handing saved files to
# the desktop (widgets, for the dialogs). The Win32 side lives in corvale_servicos, which also
# writes downloads with it; it also brings the session bus on Linux.
corvale_area(corvale_arquivos WIDGETS
  FONTES plataforma/arquivos.cpp
  LIBS corvale_servicos QCoro6::Core)
