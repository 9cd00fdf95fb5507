"""Waiting with a time limit, shared by the end-to-end drives in this folder."""

import time


def poll(predicate, seconds, interval):
    """The predicate's first true value within the time limit, or None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return None


def wait_for(what, predicate, seconds, fail, interval, message="timed out waiting for {what}"):
    """The predicate's first true value; past the limit, fail(message) with {what} and {seconds}
    filled in (fail does not return)."""
    value = poll(predicate, seconds, interval)
    if value:
        return value
    fail(message.format(what=what, seconds=seconds))
