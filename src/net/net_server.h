// A listening endpoint polled without blocking: a TCP server that accepts, greets, checks the
// handshake answer and reads its connections, or a UDP server that receives datagrams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class zqSocket;

// A connection that has not answered the greeting by then is closed without an event (past the
// client's two 5-second waits).
constexpr uint64_t kHandshakeTimeoutMicroseconds = 10'000'000;
constexpr int32_t kMaxServerClients = 1014;
// Connections still in the handshake do not count against a server's max clients; they have
// this limit of their own, past which the one that has waited longest is closed for a newcomer.
constexpr int32_t kMaxGreetedConnections = 16;

class zqServer {
 public:
  zqServer();
  ~zqServer();
  zqServer(const zqServer&) = delete;
  zqServer& operator=(const zqServer&) = delete;

  // type 0 TCP, 1 UDP. 0, or -1 or the failing call's result (the server then has no socket).
  int32_t Start(int32_t type, int32_t port, int32_t maxClients, bool debugger);
  void SetSlot(int32_t id);
  // One pass: accept, read, raise events. Nothing before a successful start.
  void Poll();
  // One connection's bytes (a UDP server's datagram on its own socket): the handshake check
  // while the connection awaits it, else the server split, within the budget when one is given
  // (kMaxPacketsPerPoll a poll).
  void HandleData(zqSocket* connection, const uint8_t* bytes, size_t count, size_t* budget = nullptr);
  // Closes the server's own socket. Script connections keep their slots (and stop being read);
  // debugger connections, which have none, are closed with it.
  void Close();

  // Ends one connection as if the peer had left (the disconnect is raised).
  void CloseConnection(zqSocket* connection);

  void AddClient(zqSocket* connection);
  void RemoveClient(zqSocket* connection);
  // A connection a script destroyed leaves the watch and the count.
  void ForgetConnection(zqSocket* connection);

  // The bound port (useful after a start on port 0).
  int32_t Port() const;
  const std::vector<zqSocket*>& Clients() const { return clients_; }

  zqSocket* mainSocket = nullptr;  // owned
  int32_t slotId = -1;
  int32_t type = 0;
  int32_t maxClients = kMaxServerClients;
  int32_t clientCount = 0;  // accepted and not gone, in the handshake or past it
  int32_t packetBufferSize = 131072;
  bool debugger = false;
  bool dead = false;

 private:
  void AcceptOne();
  void ReadConnection(zqSocket* connection);
  void ReadDatagrams();
  void Disconnect(zqSocket* connection);
  // Closes a connection without an event (wrong answer, handshake timeout, failed greeting).
  void Drop(zqSocket* connection);
  void DropSilentPeers();
  // Connections past the handshake; and the oldest still in it, or null.
  int32_t ConnectedCount() const;
  zqSocket* OldestGreeted(int32_t* greeted) const;
  void FlushConnections();
  bool Watches(const zqSocket* connection) const;

  std::vector<zqSocket*> clients_;      // the connections watched, in acceptance order
  std::vector<uint8_t> receiveBlock_;   // one read of a connection, or one datagram
};
