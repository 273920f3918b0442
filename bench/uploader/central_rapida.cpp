// A fast stand-in for the central server: answers every POST with 201 and an
// empty body, keeping nothing. Usage: bench_uploader_central PORT
#include <httplib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: bench_uploader_central PORTA\n");
    return 2;
  }
  httplib::Server servidor;
  servidor.Post(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 201; });
  return servidor.listen("127.0.0.1", std::atoi(argv[1])) ? 0 : 1;
}
