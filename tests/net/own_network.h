// A network of the calling thread's own, for the tests that need a fixed
// port: another process on the machine (a second run of the suite, an
// example game) may hold that port for as long as it likes, but not inside
// a network namespace made for one test.
#pragma once

namespace net_test {

// Moves the calling thread, and the threads it starts from then on, into a
// new network namespace with its loopback up, where the system allows one
// (root, or the right to administer namespaces); elsewhere it stays where
// it was and entered() is false. The thread goes back when this ends; the
// sockets made inside keep their namespace until they are closed.
class OwnNetwork {
 public:
  OwnNetwork();
  ~OwnNetwork();
  OwnNetwork(const OwnNetwork&) = delete;
  OwnNetwork& operator=(const OwnNetwork&) = delete;
  bool entered() const { return entered_; }

 private:
  int outer_ = -1;  // the namespace to go back to
  bool entered_ = false;
};

}  // namespace net_test
