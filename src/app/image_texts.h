// The lines under "Reading NAME" once an image has loaded: its date and
// version texts in quotation marks and a rule of 79 hyphens, as the dialogue
// and --list show them.
#pragma once

void showImageTexts();
