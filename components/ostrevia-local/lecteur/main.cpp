// vantrel-lecteur: reads one Word or PDF document in a process of its own for the engine's intake
// (the document on standard input, its text on standard output). Not meant to be run by hand.
#include "documents/lecteur.hpp"

int main(int argc, char** argv) { return ostrevia_local::documents::servir_lecteur(argc, argv); }
