// RAII owners of libcurl handles, shared by every client that speaks through libcurl (HTTP,
// SMTP, SOAP). Each handle is released exactly once by its owner.
#pragma once

#include <curl/curl.h>

#include <string>

#include "host/Dono.h"

namespace tolvik::web {

using CurlEasy = Dono<CURL, curl_easy_cleanup>;
using CurlMime = Dono<curl_mime, curl_mime_free>;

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
  Dono<curl_slist, curl_slist_free_all> lista_;
};

}  // namespace tolvik::web
