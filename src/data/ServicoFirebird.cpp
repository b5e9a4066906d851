#include "data/ServicoFirebird.h"

#include "platform/Arquivos.h"

#include <ibase.h>

#include <algorithm>
#include <cstdint>
#include <vector>


namespace tolvik::fb {
namespace {

using Status = ISC_STATUS[ISC_STATUS_LENGTH];

// Largest answer, and largest piece of restore input one query carries: the send block's length
// is 16 bits and holds the item's tag and length too (the engine asks for 256 KiB at a time).
constexpr std::size_t kResposta = 65000;
constexpr std::size_t kEntrada = 65535 - 3;

void Acrescenta1(std::string& spb, char item, const std::string& v) {
  spb += item;
  spb += static_cast<char>(std::min<std::size_t>(v.size(), 255));
  spb.append(v, 0, std::min<std::size_t>(v.size(), 255));
}

void Acrescenta2(std::string& spb, char item, const std::string& v) {
  const std::size_t n = std::min<std::size_t>(v.size(), 65535);
  spb += item;
  spb += static_cast<char>(n & 0xFF);
  spb += static_cast<char>(n >> 8);
  spb.append(v, 0, n);
}

void Acrescenta4(std::string& spb, char item, std::uint32_t v) {
  spb += item;
  for (int i = 0; i < 4; ++i) spb += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

BancoServico SeparaServidor(const std::string& banco) {
  const auto p = banco.find(':');
  // A path of its own ("/x"), a Windows drive ("C:\x") or no colon at all: no server.
  if (p == std::string::npos || banco.empty() || banco[0] == '/' ||
      (p == 1 && banco.size() > 2 && (banco[2] == '\\' || banco[2] == '/')))
    return {"", banco};
  return {banco.substr(0, p), banco.substr(p + 1)};
}

Servico::~Servico() { Desconecta(); }

Servico::Servico(Servico&& o) noexcept : handle_(o.handle_), nome_(std::move(o.nome_)) { o.handle_ = 0; }

Servico& Servico::operator=(Servico&& o) noexcept {
  if (this != &o) {
    Desconecta();
    handle_ = o.handle_;
    nome_ = std::move(o.nome_);
    o.handle_ = 0;
  }
  return *this;
}

Servico Servico::Conecta(const ParametrosServico& p) {
  Servico s;
  s.nome_ = p.servidor.empty() ? "service_mgr" : p.servidor + ":service_mgr";
  std::string spb;
  spb += static_cast<char>(isc_spb_version);
  spb += static_cast<char>(isc_spb_current_version);
  Acrescenta1(spb, isc_spb_user_name, p.usuario.empty() ? "SYSDBA" : p.usuario);
  if (!p.senha.empty()) Acrescenta1(spb, isc_spb_password, p.senha);
  Status st;
  isc_svc_handle h = 0;
  platform::NomesDeArquivoUtf8();
  isc_service_attach(st, 0, s.nome_.c_str(), &h, static_cast<unsigned short>(spb.size()), spb.data());
  // The parameter block held the password: it does not outlive the call.
  std::fill(spb.begin(), spb.end(), '\0');
  VerificaStatus(st, s.nome_);
  s.handle_ = h;
  return s;
}

void Servico::Desconecta() noexcept {
  if (!handle_) return;
  Status st;
  isc_svc_handle h = handle_;
  isc_service_detach(st, &h);
  handle_ = 0;  // a failed detach (lost server) leaves nothing to release here
}

// Names travel as they are (UTF-8): the engine takes this system's names as UTF-8, and its flag for
// UTF-8 names would convert them to the locale's character set, which fails under the C locale.
void Servico::Backup(const std::string& banco, const std::string& arquivo, ExecucaoServico& e) {
  std::string pedido(1, static_cast<char>(isc_action_svc_backup));
  Acrescenta2(pedido, isc_spb_dbname, banco);
  Acrescenta2(pedido, isc_spb_bkp_file, arquivo.empty() ? std::string("stdout") : arquivo);
  // The backup stream and the verbose text would share the one output: verbose only to a file.
  if (!arquivo.empty()) pedido += static_cast<char>(isc_spb_verbose);
  Status st;
  isc_svc_handle h = handle_;
  isc_service_start(st, &h, nullptr, static_cast<unsigned short>(pedido.size()), pedido.data());
  VerificaStatus(st, nome_ + " backup " + banco);
  Acompanha(e, arquivo.empty(), false);
}

void Servico::Restaura(const std::string& arquivo, const std::string& banco, ExecucaoServico& e) {
  std::string pedido(1, static_cast<char>(isc_action_svc_restore));
  Acrescenta2(pedido, isc_spb_bkp_file, arquivo.empty() ? std::string("stdin") : arquivo);
  Acrescenta2(pedido, isc_spb_dbname, banco);
  Acrescenta4(pedido, isc_spb_options, isc_spb_res_create);
  pedido += static_cast<char>(isc_spb_verbose);
  Status st;
  isc_svc_handle h = handle_;
  isc_service_start(st, &h, nullptr, static_cast<unsigned short>(pedido.size()), pedido.data());
  VerificaStatus(st, nome_ + " restore " + banco);
  Acompanha(e, false, arquivo.empty());
}

// Reads the service's output until it ends: lines of text, or the backup stream; feeds the
// restore input as the service asks for it. A query that carries no input waits at most one second.
void Servico::Acompanha(ExecucaoServico& e, bool fluxoSaida, bool fluxoEntrada) {
  std::vector<char> resposta(kResposta);
  std::vector<char> entrada(fluxoEntrada ? kEntrada : 0);
  std::size_t pedidoEntrada = 0;
  bool fimEntrada = false;
  const std::string contexto = nome_ + " query";
  for (;;) {
    std::string envio;
    // The wait limit goes only in a query without restore input: with it, the input is ignored.
    if (pedidoEntrada == 0) Acrescenta4(envio, isc_info_svc_timeout, 1);
    if (pedidoEntrada > 0) {
      std::size_t n = 0;
      if (!fimEntrada) {
        n = e.le ? e.le(entrada.data(), std::min(pedidoEntrada, entrada.size())) : 0;
        if (n == 0) fimEntrada = true;
      }
      Acrescenta2(envio, isc_info_svc_line, std::string(entrada.data(), n));
    }
    // Text comes one line per answer: the engine waits while its lines are not read.
    std::string itens(1, static_cast<char>(fluxoSaida ? isc_info_svc_to_eof : isc_info_svc_line));
    if (fluxoEntrada) itens += static_cast<char>(isc_info_svc_stdin);
    Status st;
    isc_svc_handle h = handle_;
    isc_service_query(st, &h, nullptr, static_cast<unsigned short>(envio.size()), envio.data(),
                      static_cast<unsigned short>(itens.size()), itens.data(),
                      static_cast<unsigned short>(resposta.size()), resposta.data());
    VerificaStatus(st, contexto);

    bool saida = false, espera = false;
    pedidoEntrada = 0;
    const char* p = resposta.data();
    const char* const fim = p + resposta.size();
    while (p < fim && *p != isc_info_end) {
      const char item = *p++;
      if (item == isc_info_svc_to_eof || item == isc_info_svc_line) {
        if (fim - p < 2) break;
        // Lengths are unsigned 16 bits (isc_vax_integer reads them as signed).
        const auto n = static_cast<std::size_t>(static_cast<std::uint16_t>(isc_vax_integer(p, 2)));
        p += 2;
        if (n > static_cast<std::size_t>(fim - p)) break;
        const std::string_view parte(p, n);
        p += n;
        if (n == 0) continue;
        saida = true;
        if (fluxoSaida) {
          if (e.dados) e.dados(parte);
          continue;
        }
        std::string_view texto = parte;
        while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.remove_suffix(1);
        if (e.linha) e.linha(texto);
      } else if (item == isc_info_svc_stdin) {
        if (fim - p < 4) break;
        pedidoEntrada = static_cast<std::size_t>(isc_vax_integer(p, 4));
        p += 4;
      } else if (item == isc_info_truncated) {
        saida = true;  // more output waits
      } else if (item == isc_info_data_not_ready || item == isc_info_svc_timeout) {
        espera = true;
      } else {
        throw Erro("Resposta inesperada do gerenciador de serviços (item " + std::to_string(int(item)) + ")", 0,
                   "HY000", contexto, Categoria::Permanente);
      }
    }
    if (e.aCadaResposta) e.aCadaResposta();
    if (std::chrono::steady_clock::now() > e.limite) {
      Desconecta();
      throw ErroTempoEsgotado("Tempo limite do serviço esgotado");
    }
    if (!saida && !espera && pedidoEntrada == 0) break;
  }
}

}  // namespace tolvik::fb
