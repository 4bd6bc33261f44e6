// The replay window; see AnimationWindow.h.
