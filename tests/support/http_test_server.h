// A small HTTP/1.1 server of a test's own on 127.0.0.1: one answer per connection, chosen by the
// path (fixed routes a test sets, then the built-in answers below).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

// Listens on a loopback port and serves each accepted connection on a thread of its own, so an
// answer held at /slow does not keep other requests waiting. A connection goes from AcceptLoop()
// to Serve(), which reads one request, records it, has Answer() reply and closes the socket. The
// test's thread and the serving threads share the routes, the last request and the counters of
// held answers, all under mutex_. Destruction lets held answers go, ends the accept loop and joins
// every thread.
class HttpTestServer {
 public:
  HttpTestServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `a` is still 0, so the system picks a free one; getsockname() below reads back
    // which, for Url().
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 64);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started in the constructor's body, when the members declared after acceptor_ are initialised
    // too; the thread uses them at once.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~HttpTestServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex so that a /slow thread cannot miss it between testing its condition
      // and going to sleep.
      stopping_ = true;
    }
    gate_.notify_all();
    // Wakes the acceptor out of a blocking accept4(), which then fails and ends the loop; on Linux
    // close() alone would leave it blocked.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    // The acceptor goes first: only it appends to connections_, so the loop after it walks a
    // vector that no longer changes.
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Lets `n` held answers of /slow go.
  void Release(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Releases add up and are kept: Release(2) before any request lets the next two /slow answers
    // through without a wait.
    released_ += n;
    gate_.notify_all();
  }
  int Waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
  }
  // A fixed 200 answer for a path, before the built-in ones.
  void SetRoute(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = content;
  }
  std::string LastRequest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRequest_;
  }

 private:
  void AcceptLoop() {
    for (;;) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  static void SendAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }

  void Serve(int fd) {
    std::string in;
    char buf[4096];
    size_t headerEnd = std::string::npos;
    // The blank line may arrive split over two reads, so the search runs over everything gathered
    // so far.
    while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    if (headerEnd == std::string::npos) {
      close(fd);
      return;
    }
    size_t length = 0;
    size_t cl = in.find("Content-Length: ");
    // 16 is the length of "Content-Length: "; stoul stops at the line's end. The test against
    // headerEnd keeps the same words inside a body from counting.
    if (cl != std::string::npos && cl < headerEnd) length = std::stoul(in.substr(cl + 16));
    // The 4 is the blank line itself: with headerEnd 60 and length 5, reading goes on until 69
    // bytes are in.
    while (in.size() < headerEnd + 4 + length) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lastRequest_ = in;
    }
    std::string method = in.substr(0, in.find(' '));
    // For "POST /echo HTTP/1.1" the first space is at 4, so p0 is 5 and the path runs to the space
    // at 10. A query string would stay part of the path.
    size_t p0 = in.find(' ') + 1;
    std::string path = in.substr(p0, in.find(' ', p0) - p0);
    std::string body = in.substr(headerEnd + 4);
    Answer(fd, method, path, body);
    close(fd);
  }

  void Answer(int fd, const std::string& method, const std::string& path, const std::string& body) {
    auto reply = [&](const std::string& status, const std::string& headers, const std::string& content) {
      SendAll(fd, "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(content.size()) +
                      "\r\nConnection: close\r\n\r\n" + content);
    };
    // The content is copied out so that the mutex is not held while sending.
    std::string routed;
    bool hasRoute = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = routes_.find(path);
      if (it != routes_.end()) routed = it->second, hasRoute = true;
    }
    if (hasRoute) {
      reply("200 OK", "", routed);
    } else if (path == "/hello") {
      reply("200 OK", "Set-Cookie: first=1\r\nSet-Cookie: second=2\r\nX-Kind: greeting\r\n", "hello");
    } else if (path == "/echo") {
      reply("201 Created", "", method + " " + body);
    } else if (path == "/redirect") {
      reply("302 Found", "Location: /hello\r\n", "");
    } else if (path == "/to-file") {
      reply("302 Found", "Location: file:///etc/hostname\r\n", "");
    } else if (path == "/empty") {
      reply("200 OK", "", "");
    } else if (path == "/missing") {
      reply("404 Not Found", "", "nothing here");
    } else if (path == "/big") {
      // No length: the body ends when the connection closes.
      SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      std::string chunk(64 * 1024, 'b');
      for (int i = 0; i < 16; ++i) SendAll(fd, chunk);
    } else if (path == "/slow") {
      std::unique_lock<std::mutex> lock(mutex_);
      ++waiting_;
      // The wait gives up the mutex, so Release(), Waiting() and other connections go on
      // meanwhile.
      gate_.wait(lock, [&] { return released_ > 0 || stopping_; });
      // Each answer uses up one release; one woken by the destructor may find none, and the count
      // must not go below 0.
      if (released_ > 0) --released_;
      --waiting_;
      lock.unlock();
      reply("200 OK", "", "slow");
    } else {
      reply("400 Bad Request", "", "");
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  std::mutex mutex_;
  std::condition_variable gate_;
  int released_ = 0;
  int waiting_ = 0;
  bool stopping_ = false;
  std::string lastRequest_;
  std::map<std::string, std::string> routes_;
};

}  // namespace qvtest
