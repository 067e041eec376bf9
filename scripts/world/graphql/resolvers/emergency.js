// The user's emergency addresses and the address search behind them.
// Fixture data (POST /__data), all optional:
//   locations: [Location, ...]          the user's ("USER") and the account's ("ACCOUNT")
//                                       locations; the mutations below change this list
//   places:    [{PlaceId, Text, Place}]  the address search's places: a search suggests those
//                                       whose Text holds every word of the typed text (letter
//                                       case aside), at most MaxResults (10) of them
//   rejectLocations: true               create, update and delete answer success false
//   fail: [field name, ...]             those fields answer with a GraphQL error
// The user's active location is the user's "locationId" (user.js keeps it).
'use strict';

const maxResults = 10;

module.exports = (data, {log}) => {
  const failing = name => {
    if ((data().fail || []).includes(name)) {
      log(`emergency.js: ${name} fails as told`);
      throw new Error(`${name}: internal error`);
    }
  };
  const locations = () => data().locations || (data().locations = []);
  let created = 0;
  const fieldsOf = input => ({
    name: input.name,
    e911Number: input.e911Number === undefined ? null : input.e911Number,
    addressData: {
      address1: input.address1, address2: input.address2, city: input.city,
      state: input.state, country: input.country, postalCode: input.postalCode,
    },
  });
  return {
    userLocations: () => {
      failing('userLocations');
      return locations();
    },
    searchSuggestions: ({text, filterCountries}) => {
      failing('searchSuggestions');
      const words = text.toLowerCase().split(/\s+/).filter(w => w.length > 0);
      const found = (data().places || [])
        .filter(p => !filterCountries || filterCountries.includes(p.Place.Country))
        .filter(p => words.every(w => p.Text.toLowerCase().includes(w)))
        .slice(0, maxResults);
      return {
        Summary: {Text: text, MaxResults: maxResults, DataSource: 'sandbox', FilterCountries: filterCountries || null},
        Results: found.map(p => ({Text: p.Text, PlaceId: p.PlaceId})),
      };
    },
    place: ({placeId}) => {
      failing('place');
      const found = (data().places || []).find(p => p.PlaceId === placeId);
      if (!found) throw new Error(`place: no place ${placeId}`);
      return {Place: found.Place};
    },
    createLocation: ({input}, {claims}) => {
      failing('createLocation');
      if (data().rejectLocations)
        return {success: false, errors: [{code: 'BAD_REQUEST', message: 'rejected'}], value: null};
      created += 1;
      const location = {
        id: `location-new-${Date.now()}-${created}`, accountId: claims.accountId || 'account-1',
        type: 'USER', isActive: true, isE911: input.isE911, ...fieldsOf(input),
      };
      locations().push(location);
      return {success: true, errors: [], value: location};
    },
    updateLocation: ({input}) => {
      failing('updateLocation');
      const location = locations().find(l => l.id === input.id);
      if (data().rejectLocations || !location || location.type !== 'USER')
        return {success: false, errors: [{code: 'NOT_FOUND', message: 'no such location'}]};
      Object.assign(location, fieldsOf(input));
      return {success: true, errors: []};
    },
    deleteLocation: ({id}) => {
      failing('deleteLocation');
      const list = locations();
      const at = list.findIndex(l => l.id === id);
      if (data().rejectLocations || at < 0 || list[at].type !== 'USER')
        return {success: false, errors: [{code: 'NOT_FOUND', message: 'no such location'}]};
      list.splice(at, 1);
      return {success: true, errors: []};
    },
  };
};

