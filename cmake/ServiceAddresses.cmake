# Where the application finds the hosted service: every address and key of this build in one
# place. The defaults are the sandbox's (scripts/world/sandbox, on loopback), so a plain build
# signs in, registers and calls on this machine; a build for the real service sets each of these.
# The ports are the sandbox's SANDBOX_*_PORT defaults: change both together.
set(VENNARI_IDENTITY_BASE_URL "http://127.0.0.1:7011" CACHE STRING "Base URL of the identity server")
set(VENNARI_OAUTH_CLIENT_ID "corvina-agent-app" CACHE STRING "OAuth client id of the sign-in flow")
set(VENNARI_GRAPHQL_HTTP_ENDPOINT "http://127.0.0.1:7021/graphql" CACHE STRING
    "GraphQL endpoint (https://<api host>/graphql for the real service)")
set(VENNARI_GRAPHQL_REALTIME_ENDPOINT "ws://127.0.0.1:7031/graphql/realtime" CACHE STRING
    "GraphQL real-time endpoint (wss://<real-time host>/graphql/realtime for the real service)")
set(VENNARI_GRAPHQL_API_KEY "sandbox-api-key" CACHE STRING "GraphQL API key of this build")
set(VENNARI_MEDIA_BASE_URL "https://127.0.0.1:7051" CACHE STRING
    "Media service of the voicemail greeting and drop uploads (https://<media host>)")
set(VENNARI_ANALYTICS_HOST "http://127.0.0.1:7041/" CACHE STRING
    "Endpoint of the analytics HTTP Tracking API")
set(VENNARI_ANALYTICS_WRITE_KEY "" CACHE STRING "Analytics write key of this build")
# The SIP edge (secure WebSocket) every account registers with, the extra trust anchors of its
# certificate (a PEM file; empty: the system's only) and the STUN hosts asked on port 19302
# (semicolon-separated; empty: none, as on loopback). The sandbox's edge uses a certificate of
# its own, whose file it names in sandbox.env; scripts/run hands that over at run time.
set(VENNARI_SIP_WSS_URL "wss://127.0.0.1:7443/ws" CACHE STRING "SIP edge (wss://<edge host>:19306/ws for the real service)")
set(VENNARI_SIP_CA_FILE "" CACHE STRING "Extra CA certificate file (PEM) for the SIP edge")
set(VENNARI_SIP_STUN_HOSTS "" CACHE STRING "STUN hosts, semicolon-separated")
# The browser extensions the local bridge takes connections from: their origins
# (chrome-extension://<id>, moz-extension://<id>), separated by commas. A build for the real
# service names its published extensions; empty: no extension may connect.
set(VENNARI_BROWSER_EXTENSION_ORIGINS "" CACHE STRING
    "Origins of the browser extensions the bridge accepts, separated by commas")
# The network assessment after a poor rating: its two test servers (the sandbox's test server
# stands for both here), the support address its failure view names, and the outside network-test
# program of its fallback: where it is downloaded from (https) and the SHA-256 of the one build of
# it that may run. Without a pinned hash the program is never started.
set(VENNARI_ASSESSMENT_SERVER_AMERICAS "ws://127.0.0.1:7045/assessment" CACHE STRING
    "Network assessment test server of the Americas (with its port)")
set(VENNARI_ASSESSMENT_SERVER_EUROPE "ws://127.0.0.1:7045/assessment" CACHE STRING
    "Network assessment test server of Europe and the rest")
set(VENNARI_SUPPORT_EMAIL "support@vennari.com" CACHE STRING "Support e-mail address")
set(VENNARI_NETWORK_TEST_VENDOR_DOMAIN "www.visualware.com" CACHE STRING
    "Web domain of the outside network-test program's vendor")
set(VENNARI_NETWORK_TEST_PROGRAM_URL "" CACHE STRING
    "https address of the outside network-test program (https://<host>/pub/mc/thebcs.exe)")
set(VENNARI_NETWORK_TEST_PROGRAM_SHA256 "" CACHE STRING
    "SHA-256 (hex) of the outside network-test program that may run; empty: never run")
