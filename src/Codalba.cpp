/*
 * Initializes the application, creates the form held in MenuGEN, then runs it.
 */
#include "MenuGE.h"
#include "toolkit/Application.h"

int main() {
  Application->Initialize();
  Application->CreateForm(MenuGEN);
  Application->Run();
  return 0;
}
