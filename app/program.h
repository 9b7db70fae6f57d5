// The program: start the application, create Form1 as its main form, run the loop.
#pragma once

int RunProgram();
