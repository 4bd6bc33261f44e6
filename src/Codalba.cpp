#include "MenuGE.h"
#include "platform/Application.h"

int main() {
  Application->Initialize();
  Application->CreateForm(MenuGEN);
  Application->Run();
  return 0;
}
