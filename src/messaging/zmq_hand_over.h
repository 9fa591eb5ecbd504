#pragma once

namespace tavro {

// libzmq is not built with ThreadSanitizer, so the hand-over of a message
// through its lock-free pipes is invisible to it: what a thread wrote before
// sending happens before what the thread that takes the message out of
// libzmq (to read it, or to free a block it adopted) does with it. These
// tell it so; in any other build they are empty.
void ZmqHandOverSent();
void ZmqHandOverReceived();

}  // namespace tavro
