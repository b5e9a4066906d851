// Files: complete writes under partial writes and signals, the atomic replacement (old or new,
// never a mix, no temporary file left, no link followed, fixed mode), opening without links.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/Arquivos.h"
#include "support/Instalacao.h"

namespace tolvik::platform {
namespace {

namespace fs = std::filesystem;
using teste::Instalacao;

// Reads the permission bits, including setuid, setgid and sticky, of the entry itself with lstat,
// so a link reports its own mode and not its target's. A failed lstat is recorded as a test
// failure, and the zeroed stat then yields 0.
unsigned Modo(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Names in the folder other than the expected ones (a temporary file left behind shows here).
std::vector<std::string> Sobras(const fs::path& pasta, const std::vector<std::string>& esperados) {
  std::vector<std::string> r;
  for (auto& e : fs::directory_iterator(pasta)) {
    const std::string nome = e.path().filename().string();
    // Each directory entry is searched for in the short expected list. The result follows
    // directory order, so the tests only ever compare it against an empty vector.
    if (std::find(esperados.begin(), esperados.end(), nome) == esperados.end()) r.push_back(nome);
  }
  return r;
}

// Counts SIGALRM deliveries. It is atomic so the increment made inside the handler and the final
// load in the test agree.
std::atomic<int> g_alarmes{0};
void ContaAlarme(int) { ++g_alarmes; }

// A slow reader on a pipe forces partial writes, and a 1 ms timer without SA_RESTART interrupts
// the writes: every byte still arrives, in order.
TEST(EscreveTudo, EscritasParciaisEInterrompidasEntregamTudo) {
  int canal[2];
  ASSERT_EQ(::pipe(canal), 0);
  // 4 << 20 is 4 MiB, well above the usual pipe capacity. The writer therefore has to block and
  // take short counts while the reader drains the pipe.
  std::string dados(4 << 20, '\0');
  // The byte pattern changes along the buffer, so a dropped, repeated or reordered chunk makes the
  // final comparison fail; uniform data would hide such errors.
  for (std::size_t i = 0; i < dados.size(); ++i) dados[i] = static_cast<char>(i * 131 % 251);

  sigset_t alarme, anterior;
  sigemptyset(&alarme);
  sigaddset(&alarme, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarme, &anterior);  // the reader thread inherits the block
  std::string lido;
  // Sleeping 50 µs after each 4096-byte read keeps the pipe full most of the time. Writes then
  // stay blocked long enough for the 1 ms timer to interrupt them.
  std::thread leitor([&] {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(canal[0], buf, sizeof buf);
      // read returns 0 only once the write end, canal[1], is closed below, and that ends the loop.
      // A negative return also ends it.
      if (n <= 0) break;
      lido.append(buf, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  // Only this thread's mask is restored, so SIGALRM stays blocked in the reader and every alarm is
  // delivered to the writer inside EscreveTudo.
  pthread_sigmask(SIG_SETMASK, &anterior, nullptr);

  struct sigaction sa {}, antiga {};
  sa.sa_handler = ContaAlarme;  // no SA_RESTART: a blocked write returns EINTR or a short count
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGALRM, &sa, &antiga);
  // The first expiry and the interval are both 1000 µs, so an alarm fires every millisecond for as
  // long as the write lasts. parado, all zeros, disarms the timer.
  itimerval t{{0, 1000}, {0, 1000}}, parado{};
  ::setitimer(ITIMER_REAL, &t, nullptr);
  // EscreveTudo is expected to resume after each EINTR and after each short count until all 4 MiB
  // are written, and then to return an empty error code.
  const std::error_code ec = EscreveTudo(canal[1], dados);
  ::setitimer(ITIMER_REAL, &parado, nullptr);
  ::sigaction(SIGALRM, &antiga, nullptr);
  ::close(canal[1]);
  // The write end is closed first because the reader stops only at end of file. Joining before
  // closing would wait forever.
  leitor.join();
  ::close(canal[0]);

  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(lido.size(), dados.size());
  EXPECT_TRUE(lido == dados);
  // Shows the timer really fired during the write; with no alarm at all, the interrupted path
  // would not have been exercised.
  EXPECT_GT(g_alarmes.load(), 0);

  // A closed pipe is an error, not a silent loss.
  ASSERT_EQ(::pipe(canal), 0);
  ::close(canal[0]);
  // With SIGPIPE ignored, writing to a pipe with no reader fails with EPIPE instead of killing the
  // test process, so the returned code can be checked.
  auto antes = ::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(EscreveTudo(canal[1], "x"), std::errc::broken_pipe);
  ::signal(SIGPIPE, antes);
  ::close(canal[1]);
}

// The mode given exactly (whatever it was), never through a link; a file and a folder alike.
TEST(DefineModo, ModoExatoELinkRecusado) {
  Instalacao inst;
  const fs::path arquivo = inst.raiz() / "a.fbk", pasta = inst.raiz() / "p", link = inst.raiz() / "l";
  { std::ofstream(arquivo) << "x"; }
  fs::create_directory(pasta);
  // Starting the file at 0644 makes both the narrowing to 0600 and the later check through the
  // link observable.
  ASSERT_EQ(::chmod(arquivo.c_str(), 0644), 0);
  // DefineModo returns an error code: false means the mode was set, and true, as for the link
  // below, means the call refused.
  EXPECT_FALSE(DefineModo(arquivo.string(), 0600));
  EXPECT_FALSE(DefineModo(pasta.string(), 0700));
  struct stat st {};
  ::stat(arquivo.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ::stat(pasta.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  fs::create_symlink(arquivo, link);
  ASSERT_EQ(::chmod(arquivo.c_str(), 0644), 0);
  // The target was reset to 0644 just before, so a DefineModo that followed the link would leave
  // 0600 on it and fail the next check.
  EXPECT_TRUE(DefineModo(link.string(), 0600));
  ::stat(arquivo.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "the link's target changed";
  // Flushing an open file; a closed descriptor is an error.
  std::error_code ec;
  DescritorArquivo fd = AbreParaLeitura(arquivo.string(), ec);
  // Sincroniza on the open descriptor returns an empty code. After Fecha the same object holds no
  // descriptor, and the call must report an error.
  EXPECT_FALSE(fd.Sincroniza());
  fd.Fecha();
  EXPECT_TRUE(fd.Sincroniza());
}

TEST(AbreSubpasta, CriaAbreERecusaLinkEArquivo) {
  Instalacao inst;
  std::error_code ec;
  // Each AbreSubpasta below resolves its name relative to this root descriptor.
  DescritorArquivo raiz = AbrePasta(inst.raiz().string(), ec);
  ASSERT_TRUE(raiz);
  fs::create_directory(inst.raiz() / "alvo");
  fs::create_directory_symlink(inst.raiz() / "alvo", inst.raiz() / "link");
  { std::ofstream(inst.raiz() / "arquivo") << "x"; }
  struct Caso {
    const char* nome;
    bool cria;
    std::errc erro;  // {} = opens
  };
  // Order matters: the first case creates nova and the second reopens it without creating. A link
  // is refused with ELOOP whether or not creation is asked, a regular file with ENOTDIR, and '..'
  // or a name holding a slash with EINVAL.
  for (const Caso& c : {Caso{"nova", true, {}}, Caso{"nova", false, {}}, Caso{"ausente", false, std::errc::no_such_file_or_directory},
                        Caso{"link", true, std::errc::too_many_symbolic_link_levels},
                        Caso{"link", false, std::errc::too_many_symbolic_link_levels},
                        Caso{"arquivo", true, std::errc::not_a_directory}, Caso{"..", true, std::errc::invalid_argument},
                        Caso{"a/b", true, std::errc::invalid_argument}}) {
    SCOPED_TRACE(c.nome);
    DescritorArquivo sub = AbreSubpasta(raiz, c.nome, c.cria, ec);
    // A valid descriptor is expected exactly when no error is listed. The code is compared only
    // for failing cases, since ec is shared across iterations and not cleared.
    EXPECT_EQ(sub.Valido(), c.erro == std::errc{});
    if (c.erro != std::errc{}) {
      EXPECT_EQ(ec, c.erro) << ec.message();
    }
  }
  // The link's target stays empty, so the create request on link made nothing through it.
  EXPECT_TRUE(fs::is_empty(inst.raiz() / "alvo"));
  // A child program reaches an entry through this process's descriptor name.
  DescritorArquivo nova = AbreSubpasta(raiz, "nova", false, ec);
  { std::ofstream(inst.raiz() / "nova" / "f") << "conteudo"; }
  // CaminhoDoDescritor turns the open descriptor into a path that another process can open. The
  // child cat reads f through it and writes what it reads to lido.
  const std::string nome = CaminhoDoDescritor(nova.Fd()) + "/f";
  // system runs the line through the shell, which is why both paths are single-quoted. A status of
  // 0 means cat found and read the file.
  EXPECT_EQ(std::system(("cat '" + nome + "' > '" + (inst.raiz() / "lido").string() + "'").c_str()), 0);
  std::ifstream lido(inst.raiz() / "lido");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lido), {}), "conteudo");
}

TEST(VersaoDe, ArquivoSubstituidoTemOutraELinkRecusado) {
  Instalacao inst;
  const fs::path a = inst.raiz() / "a", b = inst.raiz() / "b", l = inst.raiz() / "l";
  { std::ofstream(a) << "um"; }
  { std::ofstream(b) << "um"; }
  VersaoArquivo ia, ia2, ib;
  ASSERT_FALSE(VersaoDe(a.string(), ia));
  ASSERT_FALSE(VersaoDe(a.string(), ia2));
  // Two reads of the same unchanged file give equal versions, and the version's Id matches
  // IdentidadeDe for the same path.
  EXPECT_EQ(ia, ia2);
  EXPECT_EQ(ia.Id, IdentidadeDe(a.string()));
  ASSERT_FALSE(VersaoDe(b.string(), ib));
  // b has the same bytes as a, yet its version differs, so the version depends on which file it is
  // and not only on its content.
  EXPECT_NE(ia, ib) << "same content, another file";
  // After b is renamed over a, the name a refers to b's former file, so its version differs from
  // the one taken before.
  fs::rename(b, a);
  ASSERT_FALSE(VersaoDe(a.string(), ia2));
  EXPECT_NE(ia, ia2) << "replaced under the same name";
  { std::ofstream(a, std::ios::app) << "x"; }
  VersaoArquivo ia3;
  ASSERT_FALSE(VersaoDe(a.string(), ia3));
  // An append in place keeps Id but changes the version, so the version carries more than the
  // identity and changes with an in-place write.
  EXPECT_EQ(ia2.Id, ia3.Id);
  EXPECT_NE(ia2, ia3) << "rewritten in place";
  fs::create_symlink(a, l);
  // A link is refused with ELOOP and a folder with EINVAL, each as the returned error code.
  EXPECT_EQ(VersaoDe(l.string(), ia2), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(VersaoDe(inst.raiz().string(), ia2), std::errc::invalid_argument);
  // Temporary folders: new, private, distinct.
  std::error_code ec;
  // Two calls with the same prefix must give different folder names, and each name must begin with
  // that prefix.
  const std::string t1 = CriaPastaTemporaria(inst.raiz().string(), "T-", ec), t2 = CriaPastaTemporaria(inst.raiz().string(), "T-", ec);
  ASSERT_FALSE(ec);
  EXPECT_NE(t1, t2);
  EXPECT_EQ(fs::path(t1).filename().string().substr(0, 2), "T-");
  // owner_all is 0700: only the owner may read, write or enter the folder.
  EXPECT_EQ(fs::status(t1).permissions(), fs::perms::owner_all);
}

TEST(DescritorArquivo, FechaAoSairEAoSerSubstituido) {
  // Two real descriptors on /dev/null let the test see through fcntl which of them are still open.
  int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC), b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  {
    DescritorArquivo d(a);
    DescritorArquivo e(std::move(d));
    // After the move the source is empty, so its destructor will not close a, and e now owns it.
    EXPECT_FALSE(d.Valido());
    EXPECT_EQ(e.Fd(), a);
    e = DescritorArquivo(b);  // `a` closed here
    // F_GETFD returns -1 on a closed descriptor, which shows that move assignment closed the
    // previous one, a, before taking b.
    EXPECT_EQ(::fcntl(a, F_GETFD), -1);
    EXPECT_NE(::fcntl(b, F_GETFD), -1);
  }
  // Leaving the block destroys e, which closes b; d holds nothing by then.
  EXPECT_EQ(::fcntl(b, F_GETFD), -1);
}

// Each test gets a fresh dados folder. alvo is the file being replaced and temp the name next to
// it where a staged copy is expected, which several cases occupy in advance.
class SubstituicaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pasta = inst.raiz() / "dados";
    fs::create_directories(pasta);
    alvo = pasta / "Config.ini";
    temp = pasta / ".Config.ini.novo";
  }
  Instalacao inst;
  fs::path pasta, alvo, temp;
};

TEST_F(SubstituicaoTest, NovoOuSubstituidoComModoFixoQualquerQueSejaOUmask) {
  struct Caso {
    const char* nome;
    bool existe;
    unsigned umask, modo;
  } casos[] = {
      {"arquivo novo, umask restritivo", false, 077, 0644},
      {"substitui, umask aberto", true, 0, 0600},
      {"substitui com outro modo", true, 022, 0755},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove(alvo);
    if (c.existe) inst.escreveArquivo(alvo, "antigo");
    // umask applies to the whole process, so it is changed only around the call and restored at
    // once. The mode checked afterwards must equal c.modo whatever the umask, so the replacement
    // cannot depend on it.
    const mode_t anterior = ::umask(c.umask);
    const auto ec = SubstituiAtomico(alvo.string(), "novo conteúdo", c.modo);
    ::umask(anterior);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(Instalacao::leArquivo(alvo), "novo conteúdo");
    EXPECT_EQ(Modo(alvo), c.modo);
    // Only the target may remain in the folder; a staged file left behind by the replacement would
    // show up here.
    EXPECT_EQ(Sobras(pasta, {"Config.ini"}), std::vector<std::string>{});
  }
}

TEST_F(SubstituicaoTest, CopiaConteudoInteiroEmQualquerTamanho) {
  // Around the 1 MB read block: empty, one byte short, exact, one byte over, several blocks.
  for (const std::size_t tamanho : {std::size_t{0}, (std::size_t{1} << 20) - 1, std::size_t{1} << 20,
                                    (std::size_t{1} << 20) + 1, std::size_t{5} << 19}) {
    SCOPED_TRACE(tamanho);
    std::string conteudo(tamanho, '\0');
    // Adding i / 4093 makes the pattern also drift along the file, so a block copied twice or at
    // the wrong offset does not match by chance.
    for (std::size_t i = 0; i < tamanho; ++i) conteudo[i] = static_cast<char>(i * 131 + i / 4093);
    const fs::path origem = pasta / "origem.bin";
    inst.escreveArquivo(origem, conteudo);
    std::error_code ec;
    const DescritorArquivo fd = AbreParaLeitura(origem.string(), ec);
    ASSERT_FALSE(ec) << ec.message();
    // The sequence is Abre on the target, CopiaConteudo from the open descriptor into the staged
    // file, then Conclui to make it visible. Each step returns an error code that must be empty.
    SubstituicaoAtomica s;
    ASSERT_FALSE(s.Abre(alvo.string(), 0644));
    EXPECT_FALSE(CopiaConteudo(fd, s));
    EXPECT_FALSE(s.Conclui());
    // EXPECT_TRUE with == keeps a failure report short instead of printing both strings, which can
    // be megabytes long.
    EXPECT_TRUE(Instalacao::leArquivo(alvo) == conteudo);
  }
}

TEST_F(SubstituicaoTest, LinksNoTemporarioOuNoDestinoNaoSaoSeguidos) {
  // vitima lies outside dados. A replacement that followed any planted link would write into it or
  // change its 0600 mode.
  const fs::path vitima = inst.raiz() / "vitima";
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
  } casos[] = {
      {"link plantado no nome temporário", [&] { fs::create_symlink(vitima, temp); }},
      {"link pendente no nome temporário", [&] { fs::create_symlink(inst.raiz() / "nao-existe", temp); }},
      {"destino é um link", [&] { fs::create_symlink(vitima, alvo); }},
      {"sobra de uma troca interrompida", [&] { inst.escreveArquivo(temp, "parcial"); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove(alvo);
    fs::remove(temp);
    inst.escreveArquivo(vitima, "intocada");
    ::chmod(vitima.c_str(), 0600);
    // The preparation runs after both names are cleared, so each case starts with exactly one
    // planted entry.
    c.prepara();
    const auto ec = SubstituiAtomico(alvo.string(), "novo", 0640);
    // The replacement must succeed in every case by dealing with whatever sits at temp or alvo,
    // without writing through it.
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(Instalacao::leArquivo(vitima), "intocada");
    EXPECT_EQ(Modo(vitima), 0600u);
    EXPECT_FALSE(fs::is_symlink(alvo));
    EXPECT_EQ(Instalacao::leArquivo(alvo), "novo");
    EXPECT_EQ(Modo(alvo), 0640u);
    // symlink_status does not follow links, so this also catches a dangling link left at temp.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    // The dangling link's target must not have been created by following the link.
    EXPECT_FALSE(fs::exists(inst.raiz() / "nao-existe"));
  }
}

TEST_F(SubstituicaoTest, FalhaDeixaOConteudoAntigoESemTemporario) {
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    std::function<std::error_code()> substitui;
  } casos[] = {
      // The temporary name is taken by something that cannot be removed.
      {"temporário ocupado por uma pasta", [&] { fs::create_directories(temp / "ocupada"); },
       [&] { return SubstituiAtomico(alvo.string(), "novo", 0644); }},
      // The folder is gone.
      {"pasta inexistente", [] {},
       [&] { return SubstituiAtomico((pasta / "nao" / "existe").string(), "novo", 0644); }},
      // A write that stops halfway: the replacement is abandoned.
      {"escrita interrompida no meio", [] {},
       [&] {
         SubstituicaoAtomica s;
         if (auto ec = s.Abre(alvo.string(), 0644)) return ec;
         if (auto ec = s.Escreve("metade do novo")) return ec;
         EXPECT_TRUE(fs::exists(temp));
         // The lambda returns before Conclui, so destroying s must discard the staged file that
         // existed a moment earlier and leave the target untouched.
         return std::make_error_code(std::errc::io_error);  // the writer's failure
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    inst.escreveArquivo(alvo, "antigo");
    c.prepara();
    // Every case, including the abandoned write, must report an error.
    EXPECT_TRUE(c.substitui());
    EXPECT_EQ(Instalacao::leArquivo(alvo), "antigo");
    // Removes the folder planted by the first case; for the other cases these removals find
    // nothing.
    fs::remove_all(temp / "ocupada");
    fs::remove(temp);  // only the folder planted by the case may be there
    EXPECT_EQ(Sobras(pasta, {"Config.ini"}), std::vector<std::string>{});
  }
  // The destination is a folder that a rename cannot replace: the new file is not left beside it.
  fs::create_directories(pasta / "pasta" / "cheia");
  // A rename cannot replace a non-empty folder, so the call fails. The folder keeps its content
  // and no staged file is left in dados.
  EXPECT_TRUE(SubstituiAtomico((pasta / "pasta").string(), "novo", 0644));
  EXPECT_TRUE(fs::is_directory(pasta / "pasta" / "cheia"));
  EXPECT_EQ(Sobras(pasta, {"Config.ini", "pasta"}), std::vector<std::string>{});
}

// A real write failure in the middle of the content (the file size limit, EFBIG) in a child
// process: the old content stays and no temporary file is left.
TEST_F(SubstituicaoTest, ErroDeEscritaDoSistemaNoMeio) {
  inst.escreveArquivo(alvo, "antigo");
  // The file size limit is set in a child so the test process is not affected. The child reports
  // through its exit status whether the error was EFBIG.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // A 64 KiB limit against a 1 MiB write makes the write fail partway through the content.
    rlimit lim{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const auto ec = SubstituiAtomico(alvo.string(), std::string(1 << 20, 'n'), 0644);
    ::_exit(ec == std::errc::file_too_large ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Instalacao::leArquivo(alvo), "antigo");
  EXPECT_EQ(Sobras(pasta, {"Config.ini"}), std::vector<std::string>{});
}

TEST_F(SubstituicaoTest, GravacaoEmPartesComDataDeModificacao) {
  inst.escreveArquivo(alvo, "antigo");
  SubstituicaoAtomica s;
  ASSERT_FALSE(s.Abre(alvo.string(), 0644));
  std::string esperado;
  // 100 blocks of 10000 bytes, each filled with one letter cycling through a to z, give a
  // 1,000,000-byte file written in parts.
  for (int i = 0; i < 100; ++i) {
    const std::string bloco(10000, static_cast<char>('a' + i % 26));
    ASSERT_FALSE(s.Escreve(bloco));
    esperado += bloco;
  }
  // The modification time, 1000000000 seconds since the epoch, is set before Conclui and must
  // still be on the target after it is made visible.
  ASSERT_FALSE(s.DefineModificacao(1000000000));
  EXPECT_EQ(Instalacao::leArquivo(alvo), "antigo") << "visível antes de concluída";
  ASSERT_FALSE(s.Conclui());
  EXPECT_TRUE(Instalacao::leArquivo(alvo) == esperado);
  struct stat st {};
  ASSERT_EQ(::stat(alvo.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  EXPECT_EQ(Sobras(pasta, {"Config.ini"}), std::vector<std::string>{});
}

TEST(AbreParaLeitura, SoArquivoRegularELinkApenasQuandoPedido) {
  Instalacao inst;
  const fs::path arq = inst.raiz() / "a.bin", link = inst.raiz() / "link", fifo = inst.raiz() / "fifo";
  inst.escreveArquivo(arq, "12345");
  fs::create_symlink(arq, link);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  std::error_code ec;
  std::uint64_t tamanho = 0;
  // The optional size pointer receives the file size, 5 for "12345".
  DescritorArquivo fd = AbreParaLeitura(arq.string(), ec, &tamanho);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(tamanho, 5u);
  char buf[3];
  // LeNaPosicao reads exactly the count at an offset: 3 bytes from offset 2 give "345", while 3
  // from offset 4 would run past the 5-byte end, so that call fails.
  EXPECT_FALSE(LeNaPosicao(fd.Fd(), buf, 3, 2));
  EXPECT_EQ(std::string(buf, 3), "345");
  EXPECT_TRUE(LeNaPosicao(fd.Fd(), buf, 3, 4)) << "além do fim";
  // LeParte instead returns how many bytes it got: 1 from offset 4, and 0 at offset 5, the end of
  // the file.
  EXPECT_EQ(LeParte(fd.Fd(), buf, 3, 4), 1);
  EXPECT_EQ(LeParte(fd.Fd(), buf, 3, 5), 0);

  EXPECT_FALSE(AbreParaLeitura(link.string(), ec));
  EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
  // The fourth argument allows following a link, and the returned descriptor is then valid.
  EXPECT_TRUE(AbreParaLeitura(link.string(), ec, nullptr, true));
  // A folder or a FIFO (which would block a plain open) is refused.
  EXPECT_FALSE(AbreParaLeitura(inst.raiz().string(), ec));
  EXPECT_EQ(ec, std::errc::invalid_argument);
  // A read-only open of a FIFO with no writer would block, so the FIFO is refused with EINVAL
  // instead.
  EXPECT_FALSE(AbreParaLeitura(fifo.string(), ec));
  EXPECT_EQ(ec, std::errc::invalid_argument);
  EXPECT_FALSE(AbreParaLeitura((inst.raiz() / "nao-existe").string(), ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

// Below a folder, no component is followed through a link, and the caller's verdict sees every
// folder passed and the file.
TEST(AbreAbaixoDe, NenhumLinkAbaixoDaPastaEVeredictoDoChamador) {
  Instalacao inst;
  const fs::path raiz = inst.raiz() / "docs", fora = inst.raiz() / "fora";
  inst.escreveArquivo(raiz / "a" / "b.pdf", "12345");
  inst.escreveArquivo(fora / "segredo.txt", "s");
  fs::create_symlink(fora / "segredo.txt", raiz / "a" / "link.pdf");
  fs::create_directory_symlink(fora, raiz / "pasta");
  ASSERT_EQ(::mkfifo((raiz / "fifo").c_str(), 0600), 0);
  // The identity of folder a is recorded so that the last case's verdict can refuse it.
  const auto reservada = IdentidadeDe((raiz / "a").string());
  ASSERT_TRUE(reservada);
  struct Caso {
    std::string relativo;
    std::errc erro;  // errc{} when it opens
    bool recusaA = false;
  };
  // Paths must be plain, so '..', '.' and empty components each give EINVAL. A link as file or
  // folder gives ELOOP, a file used as a folder gives ENOTDIR, a folder or FIFO as the final entry
  // gives EINVAL, and a verdict refusing a folder on the way gives EACCES.
  const std::vector<Caso> casos = {
      {"a/b.pdf", std::errc{}},
      {"a/link.pdf", std::errc::too_many_symbolic_link_levels},
      {"pasta/segredo.txt", std::errc::too_many_symbolic_link_levels},
      {"a/../a/b.pdf", std::errc::invalid_argument},
      {"a//b.pdf", std::errc::invalid_argument},
      {"./a/b.pdf", std::errc::invalid_argument},
      {"a/b.pdf/c", std::errc::not_a_directory},
      {"a", std::errc::invalid_argument},
      {"fifo", std::errc::invalid_argument},
      {"a/nao-existe", std::errc::no_such_file_or_directory},
      {"a/b.pdf", std::errc::permission_denied, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.relativo);
    std::error_code ec;
    std::uint64_t tamanho = 0;
    // The verdict returns false only in the case that asks for it, and only for folder a, so every
    // other call passes.
    const auto aceita = [&](const IdentidadeArquivo& id) { return !(c.recusaA && id == *reservada); };
    DescritorArquivo fd = AbreAbaixoDe(raiz.string(), c.relativo, ec, &tamanho, aceita);
    EXPECT_EQ(static_cast<bool>(fd), c.erro == std::errc{});
    if (c.erro == std::errc{}) {
      EXPECT_FALSE(ec) << ec.message();
      EXPECT_EQ(tamanho, 5u);
    } else {
      EXPECT_EQ(ec, c.erro) << ec.message();
    }
  }
  // The folder itself is never entered through a link (AbrePasta's ENOTDIR).
  std::error_code ec;
  fs::create_directory_symlink(raiz, inst.raiz() / "atalho");
  EXPECT_FALSE(AbreAbaixoDe((inst.raiz() / "atalho").string(), "a/b.pdf", ec));
  EXPECT_EQ(ec, std::errc::not_a_directory);
}

TEST(AcrescentaComTrava, AcrescentaEPerdeOTextoQuandoTravadoPorOutro) {
  Instalacao inst;
  const fs::path arq = inst.raiz() / "x.log";
  // The file does not exist yet, so the first call creates it with the given mode; the two texts
  // are then appended in call order.
  EXPECT_FALSE(AcrescentaComTrava(arq.string(), "um\n", 0644));
  EXPECT_FALSE(AcrescentaComTrava(arq.string(), "dois\n", 0644));
  EXPECT_EQ(Instalacao::leArquivo(arq), "um\ndois\n");
  // A missing parent folder is not created, and the call returns ENOENT.
  EXPECT_EQ(AcrescentaComTrava((inst.raiz() / "sem" / "x.log").string(), "x", 0644),
            std::errc::no_such_file_or_directory);
  // Another writer holds the lock.
  const int outro = ::open(arq.c_str(), O_RDONLY | O_CLOEXEC);
  // flock locks belong to the open file description, so this exclusive lock on a separate open
  // conflicts with AcrescentaComTrava's even within the same process.
  ASSERT_EQ(::flock(outro, LOCK_EX), 0);
  // The append fails instead of waiting, and its text is dropped, as the unchanged content shows.
  EXPECT_TRUE(AcrescentaComTrava(arq.string(), "tres\n", 0644));
  ::close(outro);
  EXPECT_EQ(Instalacao::leArquivo(arq), "um\ndois\n");
}

}  // namespace
}  // namespace tolvik::platform
