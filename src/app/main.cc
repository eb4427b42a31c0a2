// drivetab: shows and edits the table of hard-disk drive types inside a
// firmware image, and saves the image again.
#include "app/options.h"
#include "app/save_sequence.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  answerInformationRequest(argc, argv);
  ImageSource source = runStartup(argc, argv);
  runEditAndSave(source);
}
