// Time: the clock seam and the date-time texts the station writes.
//
// All texts are in the process's local time zone (TZ). Instants are
// std::chrono::system_clock time points.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace estacao {

using Instante = std::chrono::system_clock::time_point;

// Where the programs take "now" from. The real clock by default; tests install
// their own.
class Relogio {
 public:
  virtual ~Relogio() = default;
  virtual Instante agora() const = 0;
};

// The system clock.
const Relogio& relogioSistema();

// A clock that reads a settable instant (for tests and replays).
class RelogioFixo : public Relogio {
 public:
  explicit RelogioFixo(Instante t) : t_(t) {}
  Instante agora() const override { return t_; }
  void definir(Instante t) { t_ = t; }

 private:
  Instante t_;
};

// Broken-down local time of an instant.
std::tm tmLocal(Instante t);

// "YYYY-MM-DD HH:MM:SS", local time; the form passed to and shown from the database.
std::string textoDataHora(Instante t);

// strftime of the instant in local time (e.g. "%d/%m %H:%M").
std::string formatarLocal(Instante t, const char* formato);

// RFC 3339 in local time: YYYY-MM-DDTHH:MM:SS, a fraction only when non-zero
// (up to nine digits, trailing zeros dropped), then ±HH:MM or Z for offset 0.
std::string textoRFC3339(Instante t);

// Reads "YYYY-MM-DD HH:MM:SS" (a trailing fraction is ignored) as local time.
// Nothing for a date-time this platform's time_t cannot hold (past 2038 with
// a 32-bit time_t, as on the station's armhf board), never a wrong instant.
std::optional<Instante> lerDataHora(std::string_view texto);

// Local wall-clock instant for the given fields (month 1-12); normalises
// out-of-range fields as mktime does.
Instante instanteLocal(int ano, int mes, int dia, int hora = 0, int minuto = 0, int segundo = 0);

}  // namespace estacao
