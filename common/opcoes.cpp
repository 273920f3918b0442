/*
 * Turns a table of Opcao entries into a ValoresOpcoes map. lerOpcoes asks the source for each name
 * in table order, works out the entry's default with padraoDe, and passes any non-empty text to
 * converter, which switches on the type and checks the range. A refused text either fails the
 * reading with a message built from textoPermitido, or keeps the default after avisarRecuo logs
 * it. The typed getters look the name up and check which variant alternative it holds, ending the
 * process on either mismatch. The help text and the --ajuda check are built from the same table.
 */
#include "common/opcoes.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/configuracao.h"
#include "common/log.h"

namespace estacao {

namespace {

// The whole text as a number of type T, or nothing.
template <class T>
std::optional<T> numero(const std::string& texto) {
  T n{};
  auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
  // Needs the whole text and no more: "12" gives 12, while "12s", " 12" and "+12" give nothing,
  // since from_chars takes no leading blanks or plus sign.
  if (texto.empty() || ec != std::errc() || fim != texto.data() + texto.size()) return std::nullopt;
  return n;
}

std::string textoNumero(double n) {
  // to_string prints six decimals; trailing zeros and then a bare point are cut, so 15 becomes
  // "15" and 2.5 becomes "2.5".
  std::string s = std::to_string(n);
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

// Splits at spaces and tabs only. Runs of blanks make no empty words, and quotes are ordinary
// characters.
std::vector<std::string> dividir(std::string_view texto) {
  std::vector<std::string> palavras;
  std::size_t i = 0;
  while (i < texto.size()) {
    while (i < texto.size() && (texto[i] == ' ' || texto[i] == '\t')) ++i;
    std::size_t inicio = i;
    while (i < texto.size() && texto[i] != ' ' && texto[i] != '\t') ++i;
    if (i > inicio) palavras.emplace_back(texto.substr(inicio, i - inicio));
  }
  return palavras;
}

// The lane-health thresholds have always taken what the C library's
// conversions take (leading blanks, a sign); kept so a station's .env reads
// as it did.
std::optional<long long> inteiroLivre(const std::string& v) {
  std::size_t fim = 0;
  long long n = 0;
  try {
    // stoll skips leading white space, takes a sign, and throws on no digits or overflow. fim must
    // reach the end of the text, so trailing characters are refused.
    n = std::stoll(v, &fim);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (fim != v.size()) return std::nullopt;
  return n;
}

std::optional<std::chrono::seconds> duracao(const Opcao& o, const std::string& v) {
  double n = 0;
  std::size_t fim = 0;
  try {
    n = std::stod(v, &fim);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // unidade turns the number into seconds: with unidade 3600, "1.5" becomes 5400 s.
  double s = n * o.unidade;
  // Zero is allowed only when minimo is 0; otherwise at least 1 s is needed, and never more than
  // 366 days (31622400 s). With unidade 1, "0.4" is refused.
  if (fim != v.size() || !std::isfinite(s) || s < 0 || (s < 1 && !(o.minimo == 0 && s == 0)) || s > 366.0 * 86400) {
    return std::nullopt;
  }
  // Rounds to the nearest whole second: 1.6 s becomes 2 s.
  return std::chrono::seconds(std::llround(s));
}

// The value of a non-empty text, or nothing when the type does not take it.
std::optional<ValoresOpcoes::Valor> converter(const Opcao& o, const std::string& v) {
  switch (o.tipo) {
    case TipoOpcao::texto:
      return v;
    case TipoOpcao::booleano:
      // Any other non-empty text, "1" and "TRUE" included, gives false.
      return v == "true";
    case TipoOpcao::comando: {
      auto palavras = dividir(v);
      // A text of only blanks splits into no words, so the default command is used instead.
      if (palavras.empty()) palavras = dividir(o.padrao);
      return palavras;
    }
    case TipoOpcao::inteiro: {
      // recuar integers accept stoll's looser syntax (blanks, sign); all other integers need the
      // strict whole-text parse.
      auto n = o.seInvalida == SeInvalida::recuar ? inteiroLivre(v) : numero<long long>(v);
      if (!n || *n < o.minimo || *n > o.maximo) return std::nullopt;
      return *n;
    }
    case TipoOpcao::decimal: {
      auto n = numero<double>(v);
      // Written as a negated test so that a NaN, which from_chars reads from "nan", fails the
      // range check.
      if (!n || !(*n >= o.minimo && *n <= o.maximo)) return std::nullopt;
      return *n;
    }
    case TipoOpcao::segundos: {
      auto n = numero<long long>(v);
      // segundos ignores minimo and maximo and always allows 1 to 86400.
      if (!n || *n <= 0 || *n > 86400) return std::nullopt;
      return std::chrono::seconds(*n);
    }
    case TipoOpcao::duracao: {
      auto s = duracao(o, v);
      if (!s) return std::nullopt;
      return *s;
    }
    case TipoOpcao::cron:
      // Without a validar function, any non-empty cron text is accepted as it is.
      if (o.validar && !o.validar(v)) return std::nullopt;
      return v;
  }
  return std::nullopt;
}

ValoresOpcoes::Valor padraoDe(const Opcao& o) {
  // texto and cron defaults, and a boolean with an empty default, are kept as written even if
  // converter refuses them. Every other default must convert, or the process ends naming the table
  // entry.
  if (o.tipo == TipoOpcao::texto || o.tipo == TipoOpcao::cron || (o.tipo == TipoOpcao::booleano && !*o.padrao)) {
    return converter(o, o.padrao).value_or(std::string(o.padrao));
  }
  auto v = converter(o, o.padrao);
  if (!v) fatalf("[ERRO] Padrão inválido da configuração {}: \"{}\"", o.nome, o.padrao);
  return *v;
}

// The one line a kept default is announced with.
void avisarRecuo(const Opcao& o, const std::string& v, const ValoresOpcoes::Valor& padrao) {
  switch (o.tipo) {
    case TipoOpcao::segundos:
      logf("[AVISO] {} inválido (\"{}\"); usando {} s.", o.nome, v, std::get<std::chrono::seconds>(padrao).count());
      return;
    case TipoOpcao::duracao:
      logf("[AVISO] {} inválido (\"{}\"); usando {}.", o.nome, v,
           static_cast<double>(std::get<std::chrono::seconds>(padrao).count()) / o.unidade);
      return;
    case TipoOpcao::cron: {
      // validar is called again only to get its reason. cron only fails in converter when validar
      // exists and rejects the text, so error() is present.
      std::string motivo = o.validar ? o.validar(v).error().texto : std::string();
      logf("{} inválido ({}); usando \"{}\".", o.nome, motivo, o.padrao);
      return;
    }
    default:
      logf("[AVISO] {} inválido (\"{}\"); usando {}.", o.nome, v, o.padrao);
      return;
  }
}

}  // namespace

bool ValoresOpcoes::tem(std::string_view nome) const { return valores_.find(nome) != valores_.end(); }

const ValoresOpcoes::Valor& ValoresOpcoes::valor(std::string_view nome) const {
  auto i = valores_.find(nome);
  if (i == valores_.end()) fatalf("[ERRO] Configuração {} não declarada por este programa", nome);
  return i->second;
}

namespace {
template <class T>
const T& tipado(const ValoresOpcoes::Valor& v, std::string_view nome) {
  // get_if gives null when the stored alternative differs, for example when a segundos setting is
  // read with inteiro().
  const T* p = std::get_if<T>(&v);
  if (!p) fatalf("[ERRO] Configuração {} lida com outro tipo", nome);
  return *p;
}
}  // namespace

const std::string& ValoresOpcoes::texto(std::string_view nome) const { return tipado<std::string>(valor(nome), nome); }
bool ValoresOpcoes::booleano(std::string_view nome) const { return tipado<bool>(valor(nome), nome); }
const std::vector<std::string>& ValoresOpcoes::comando(std::string_view nome) const {
  return tipado<std::vector<std::string>>(valor(nome), nome);
}
long long ValoresOpcoes::inteiro(std::string_view nome) const { return tipado<long long>(valor(nome), nome); }
double ValoresOpcoes::decimal(std::string_view nome) const { return tipado<double>(valor(nome), nome); }
std::chrono::seconds ValoresOpcoes::segundos(std::string_view nome) const {
  return tipado<std::chrono::seconds>(valor(nome), nome);
}

// insert_or_assign lets a later definir for the same name replace the earlier value.
void ValoresOpcoes::definir(std::string nome, Valor valor) { valores_.insert_or_assign(std::move(nome), std::move(valor)); }

Resultado<ValoresOpcoes> lerOpcoes(std::span<const Opcao> tabela, const FonteOpcoes& fonte) {
  ValoresOpcoes valores;
  for (const Opcao& o : tabela) {
    std::string v = fonte(o.nome);
    // The default is computed even when a text is set, so a bad default in the table ends the
    // process on every start.
    ValoresOpcoes::Valor padrao = padraoDe(o);
    // Unset and empty are treated alike: both take the default.
    if (v.empty()) {
      valores.definir(o.nome, std::move(padrao));
      continue;
    }
    auto lido = converter(o, v);
    if (lido) {
      valores.definir(o.nome, std::move(*lido));
    } else if (o.seInvalida == SeInvalida::parar) {
      // Returns at the first failing setting, so the values read so far are dropped.
      return falha(std::string(o.nome) + "=\"" + v + "\": use " + textoPermitido(o));
    } else {
      avisarRecuo(o, v, padrao);
      valores.definir(o.nome, std::move(padrao));
    }
  }
  return valores;
}

Resultado<ValoresOpcoes> lerOpcoes(std::span<const Opcao> tabela, const std::map<std::string, std::string>& textos) {
  return lerOpcoes(tabela, [&textos](const char* nome) {
    auto i = textos.find(nome);
    return i == textos.end() ? std::string() : i->second;
  });
}

std::string textoPermitido(const Opcao& o) {
  switch (o.tipo) {
    case TipoOpcao::texto:
      return "um texto";
    case TipoOpcao::booleano:
      return "exatamente \"true\" para ligar";
    case TipoOpcao::comando:
      return "um programa e seus argumentos, separados por espaços";
    case TipoOpcao::inteiro:
      // minimo and maximo are doubles, cast to long long for display.
      return "um número inteiro de " + std::to_string(static_cast<long long>(o.minimo)) + " a " +
             std::to_string(static_cast<long long>(o.maximo));
    case TipoOpcao::decimal:
      return "um número de " + textoNumero(o.minimo) + " a " + textoNumero(o.maximo);
    case TipoOpcao::segundos:
      return "um número inteiro de segundos de 1 a 86400";
    case TipoOpcao::duracao:
      return std::string("um número ") + (o.minimo == 0 ? "de 0 ou mais" : "positivo") + " (frações valem), de até 366 dias";
    case TipoOpcao::cron:
      return "uma expressão cron de cinco campos";
  }
  return "";
}

std::string textoAjuda(std::string_view programa, std::span<const Opcao> tabela) {
  std::string s = "Configurações de " + std::string(programa) +
                  " (variáveis de ambiente, completadas por .env no diretório de trabalho; o ambiente prevalece):\n";
  for (const Opcao& o : tabela) {
    s += "\n  " + std::string(o.nome) + "\n";
    s += "      padrão: " + (*o.padrao ? std::string(o.padrao) : std::string("(vazio)")) + "\n";
    // texto, booleano and comando never refuse a non-empty text, so they get no note about failing
    // values.
    s += "      aceita: " + textoPermitido(o) +
         (o.tipo == TipoOpcao::texto || o.tipo == TipoOpcao::booleano || o.tipo == TipoOpcao::comando
              ? ""
              : (o.seInvalida == SeInvalida::parar ? "; outro valor impede o início"
                                                   : "; outro valor mantém o padrão, com um aviso no log")) +
         "\n";
    s += "      " + std::string(o.ajuda) + "\n";
  }
  return s;
}

// Only the first argument is checked; "--ajuda" in any later position is ignored.
bool pedeAjuda(int argc, char** argv) { return argc >= 2 && std::string_view(argv[1]) == "--ajuda"; }

int imprimirAjuda(std::string_view programa, std::span<const Opcao> tabela) {
  std::string texto = textoAjuda(programa, tabela);
  std::fwrite(texto.data(), 1, texto.size(), stdout);
  std::fflush(stdout);
  return 0;
}

ValoresOpcoes lerOpcoesDoAmbiente(std::span<const Opcao> tabela) {
  auto lidas = lerOpcoes(tabela, lerVariavel);
  // A parar failure ends the process here with status 1; recuar values have already fallen back.
  if (!lidas) fatalf("Configuração inválida: {}", lidas.error().texto);
  return std::move(*lidas);
}

}  // namespace estacao
