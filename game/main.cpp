// The program: the title screen and the games, until Escape.
#include "game.h"

int main() { StartUp(); }
