// The OpenID provider of the end-to-end tests, on loopback only: one public client that must use
// PKCE with S256, the redirect "http://localhost:4000/", JWT access tokens that carry the
// "userId" and "customerId" claims the application reads, and refresh tokens. Sign-in runs
// through the provider's development interactions, which a test drives over plain HTTP:
// POST /interaction/<uid> with prompt=login&login=<account>, then with prompt=consent.
//
//   node provider.mjs --port N [--client-id ID] [--access-ttl SECONDS]
import Provider from 'oidc-provider';

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(argument('port', '9011'));
const clientId = argument('client-id', 'corvina-agent-app');
const accessTtl = Number(argument('access-ttl', '3600'));
const issuer = `http://127.0.0.1:${port}`;
const apiResource = 'urn:vennari:graphql';

// Test accounts: the login name is the account id; each belongs to one customer.
const accounts = {
  'agent@example.test': {userId: 'user-1', customerId: 'customer-1'},
  'other@example.test': {userId: 'user-2', customerId: 'customer-2'},
};

const provider = new Provider(issuer, {
  clients: [{
    client_id: clientId,
    token_endpoint_auth_method: 'none',
    application_type: 'web',
    redirect_uris: ['http://localhost:4000/'],
    post_logout_redirect_uris: ['http://localhost:4000/'],
    grant_types: ['authorization_code', 'refresh_token'],
    response_types: ['code'],
  }],
  pkce: {required: () => true},
  routes: {
    authorization: '/connect/authorize',
    token: '/connect/token',
    end_session: '/connect/endsession',
  },
  scopes: ['openid', 'offline_access', 'profile'],
  features: {
    devInteractions: {enabled: true},
    resourceIndicators: {
      enabled: true,
      defaultResource: async () => apiResource,
      useGrantedResource: async () => true,
      getResourceServerInfo: async () => ({
        scope: 'api',
        audience: apiResource,
        accessTokenTTL: accessTtl,
        accessTokenFormat: 'jwt',
      }),
    },
  },
  // Refresh tokens for the desktop client without asking for consent to offline access.
  issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
  extraTokenClaims: async (ctx, token) => {
    const account = accounts[token.accountId];
    return account ? {userId: account.userId, customerId: account.customerId} : undefined;
  },
  findAccount: async (ctx, id) => accounts[id] ? {accountId: id, claims: async () => ({sub: id})} : undefined,
  ttl: {AccessToken: accessTtl, RefreshToken: 14 * 24 * 3600},
  cookies: {keys: ['vennari-test-world-cookie-key']},
});
provider.proxy = false;

provider.listen(port, '127.0.0.1');
console.log(`READY ${issuer}`);
