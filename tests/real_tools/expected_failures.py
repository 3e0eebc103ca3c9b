"""Cases of the real-tool tests that fail with today's program, each with the
reason. A case named here must fail; take it out once its fix lands (the
suite reports a listed case that passes)."""

EXPECTED_FAILURES = {
}
