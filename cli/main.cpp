/*
 * Passes the arguments to tinct::cli::Main and exits with its result.
 */
#include "tinct.h"

int main(int argc, char **argv) {
  return tinct::cli::Main(argv[0], std::vector<std::string>(argv + 1, argv + argc));
}
