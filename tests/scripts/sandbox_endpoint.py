"""Requests to the sandbox's GraphQL endpoint (scripts/world/graphql) for the tests of its
pieces: its control paths and its GraphQL answers, with an access token it takes."""
import base64
import json
import time
import urllib.request


def token(user):
    """An access token the endpoint takes: it reads the claims, it checks no signature."""
    part = lambda value: base64.urlsafe_b64encode(json.dumps(value).encode()).rstrip(b"=").decode()
    return "%s.%s.sig" % (part({"alg": "none"}), part({"exp": int(time.time()) + 3600,
                                                      "userId": user}))


class EndpointRequests:
    """For a test case whose class sets `graphql_port`, `api_key` and `user`."""

    def post(self, path, body, headers=None):
        request = urllib.request.Request(
            "http://127.0.0.1:%d%s" % (self.graphql_port, path), data=json.dumps(body).encode(),
            headers={"content-type": "application/json", **(headers or {})})
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.load(reply)

    def query(self, document, variables=None, user=None):
        answer = self.post("/graphql", {"query": document, "variables": variables or {}},
                           {"x-api-key": self.api_key,
                            "x-access-token": token(user or self.user)})
        self.assertNotIn("errors", answer, answer)
        return answer["data"]
