// RAII owners of libcurl handles, shared by every client that speaks through libcurl (HTTP,
// SMTP, SOAP). Each handle is released exactly once by its owner.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace tolvik::web {

struct CurlEasyLivre {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlListaLivre {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlMimeLivre {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyLivre>;
using CurlMime = std::unique_ptr<curl_mime, CurlMimeLivre>;

// Process-wide libcurl initialisation, done once before the first handle.
void IniciaCurl();

// A header or recipient list; Adiciona keeps the list intact when libcurl cannot grow it.
class CurlLista {
 public:
  bool Adiciona(const std::string& item) {
    curl_slist* nova = curl_slist_append(lista_.get(), item.c_str());
    if (!nova) return false;
    (void)lista_.release();
    lista_.reset(nova);
    return true;
  }
  curl_slist* get() const { return lista_.get(); }

 private:
  std::unique_ptr<curl_slist, CurlListaLivre> lista_;
};

}  // namespace tolvik::web
