// The real `web` program as the benchmarks run it: started in a scratch
// folder on the benchmark's database, and a logged-in session on it. Every
// failure ends the program.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>

#include <httplib.h>

#include "common/banco.h"

namespace estacao {

// Starts the built `web` in `dir` (created, with links to the source tree's
// templates and static files; log in dir/web.log) on the database of
// `config`, listening on `porta`, admin password "Bench123". The caller's
// working folder is kept.
pid_t iniciarWeb(const std::filesystem::path& dir, int porta, const ConfiguracaoBanco& config);

// Waits (bounded) until `cliente` reaches the site, logs in as admin and
// returns the session cookie's header for the requests that follow.
httplib::Headers entrarNoSite(httplib::Client& cliente, const std::filesystem::path& dir);

// GETs `caminho` with the session `sessao`; anything but a 200 ends the program.
void pedirOk(httplib::Client& cliente, const httplib::Headers& sessao, const std::string& caminho);

// VmRSS and VmHWM of process `pid`, in MB (zeros when it cannot be read).
std::pair<double, double> memoriaDoProcesso(pid_t pid);

}  // namespace estacao
