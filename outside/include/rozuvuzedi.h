/* The toolchain library: KAL compiler, Corvid assembler, linker and library
 * builder. Load it, call initdll with the two text callbacks, run one tool,
 * unload it. Every tool takes argc/argv with argv[0] the tool's name (no NULL
 * after the last element) and reports only through the callbacks. */
#ifndef ROZUVUZEDI_H
#define ROZUVUZEDI_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*RozuTextCallback)(const char* text);

int initdll(RozuTextCallback output, RozuTextCallback message);
int libforge(int argc, char** argv); /* library builder */
int vudodor(int argc, char** argv);  /* KAL compiler */
int casm(int argc, char** argv);     /* Corvid assembler */
int cload(int argc, char** argv);    /* linker */

#ifdef __cplusplus
}
#endif

#endif
