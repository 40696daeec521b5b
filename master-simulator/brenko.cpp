/*
 * Program entry point; RunBrenko does the work and supplies the exit code.
 */
#include "main.h"

int main(int argc, char** argv) {
    return RunBrenko(argc, argv);
}
