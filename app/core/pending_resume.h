#pragma once
// Held while a suspended task is sure to be resumed without anyone acting: a dialog's answer
// given and its waiter not yet run, a platform call not yet answered. count() tells tests when
// every such task has gone on to its next stop, so that a check that an action led to nothing
// looks after the action's task has done what it was going to do. UI thread only.

class PendingResume {
public:
    PendingResume();
    ~PendingResume();
    PendingResume(const PendingResume&) = delete;
    PendingResume& operator=(const PendingResume&) = delete;

    // The resumptions promised and not yet run.
    static int count();
};
