// The game's routines: plain procedures over the global gameState.
#pragma once

#include "game_state.h"

// Sets the display up once, then runs the title screen until Escape.
void StartUp();
// Title frames for ever; Space plays a game, Escape ends the program.
void RunTitleScreen();
// One game, round after round until the first miss.
void PlayGame();
// Places a new square, then runs frames until Space.
void PlayRound();
// The lines and the square move one frame and are drawn where they are now.
void StepRound();
// Hit or miss for the crossing point of the lines; scores a hit.
void JudgeShot();
// The points won, or "MISS!", growing out of the crossing point: 41 frames.
void ShowResultZoom();
// Score and best score across the top of the screen.
void DrawScoreBar();
// Fade overlay, present, and Escape ends the program.
void FinishFrame();
