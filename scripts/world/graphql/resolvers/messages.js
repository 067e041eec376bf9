// SMS messaging: threads, conversations, channel statistics, sends, read marks and deletes over
// the fixture data. Keys of the data (all optional):
//   threads:      [listThreadDetails]                      the thread list, in list order
//   messages:     {channelId: [ThreadChatDetails]}         each conversation, newest first
//   members:      {channelId: {agent, recipient}}          memberInfo of each conversation (by
//                                                          default the signed-in user of users
//                                                          and the thread's contact)
//   channelStats: {updatedChannels, deletedChannels}       the answer of every channelStats
//   delays:       {threadMessages: [ms, ...]}              the next threadMessages answers wait
//                                                          that long, one entry per call (a slow
//                                                          service, for a sync cut mid-way)
// A send is the newest message of its conversation and its thread's preview (lastMessage,
// updatedAt), the thread first in the list; a thread's contact saved (saveChannelContactMapping,
// the thread named by its id) is its contactMapping from then on, as the next list shows.
// A channel of the threads has an SMS log row (smsLogsV2 by "channel_id"), which is how a
// conversation link finds that the conversation is the user's.
//
// POST /__channel-message <PublishChannelMessageResult> keeps a message published on the
// real-time feed as the service keeps what it publishes: newest in its conversation (the
// event's channel, else its thread's top message), once per id; the thread rows stay as the
// fixture has them.
// The real-time simulator posts every such event here when told to (its /__relay).
'use strict';
module.exports = (data, {log, control}) => {
  const store = () => data();
  const conversation = id => {
    const d = store();
    d.messages = d.messages || {};
    d.messages[id] = d.messages[id] || [];
    return d.messages[id];
  };
  let sent = 0;
  // The conversation's members as the fixture gives them, else as the service answers them: the
  // signed-in user on the agent side (their own reactions carry their name), the thread's
  // contact on the other.
  const membersOf = (channelId, context) => {
    const d = store();
    const given = (d.members || {})[channelId];
    if (given !== undefined) return given;
    const userId = context && context.claims && context.claims.userId;
    const user = userId && (d.users || {})[userId];
    const thread = (d.threads || []).find(t => t.id === channelId);
    if (!user || !thread) return null;
    const name = [user.firstName, user.lastName].filter(Boolean).join(' ');
    return {
      agent: {userId, contactId: null, name: name || null, phoneNumber: null},
      recipient: {userId: null, contactId: thread.contactId || null,
                  name: thread.contactName || thread.name || null, phoneNumber: thread.phoneNumber || null},
    };
  };
  control('/__channel-message', event => {
    const cm = (event && event.channelMessage) || {};
    const msg = (event && event.message) || {};
    const channel = cm.channel || cm.threadChannelMessageId;
    const id = cm.id || event.channelMessageId || msg.msgId;
    if (!channel || !id) return {kept: false};
    const items = conversation(channel);
    if (items.some(m => m.messageId === id)) return {kept: false};
    const at = msg.createdOn || cm.createdAt || event.createdAt || new Date().toISOString();
    const inbound = String(msg.direction || cm.direction || '').toLowerCase() === 'in';
    items.unshift({messageId: id, userId: inbound ? null : (msg.userId || null),
                   message: msg.body || '', date: at, time: at.slice(11), name: msg.msgFrom || null,
                   paginationId: cm.paginationId || id, authorType: inbound ? 'CUSTOMER' : 'AGENT',
                   isRead: !inbound});
    log(`messages.js: kept the published message ${id} of ${channel}`);
    return {kept: true};
  });
  return {
    listThreads: ({limit, offset}) => {
      const threads = store().threads || [];
      const from = offset || 0;
      return threads.slice(from, from + (limit || 100));
    },
    channelStats: () => {
      const stats = store().channelStats || {};
      return {updatedChannels: stats.updatedChannels || [], deletedChannels: stats.deletedChannels || []};
    },
    threadMessages: async ({input}, context) => {
      const delays = (store().delays || {}).threadMessages;
      if (Array.isArray(delays) && delays.length > 0) {
        const ms = delays.shift();
        if (ms > 0) {
          log(`messages.js: threadMessages of ${input.channelId} waits ${ms} ms`);
          await new Promise(resolve => setTimeout(resolve, ms));
        }
      }
      let items = conversation(input.channelId);
      if (input.before) {
        const at = items.findIndex(m => m.paginationId === input.before);
        items = at < 0 ? [] : items.slice(at + 1);
      }
      if (input.isRead !== undefined && input.isRead !== null)
        items = items.filter(m => (m.isRead !== false) === input.isRead);
      if (input.search)
        items = items.filter(m => (m.message || '').toLowerCase().includes(input.search.toLowerCase()));
      if (input.startDateInMs || input.endDateInMs)
        items = items.filter(m => {
          const t = Date.parse(m.date);
          return (!input.startDateInMs || t >= input.startDateInMs) &&
                 (!input.endDateInMs || t <= input.endDateInMs);
        });
      items = items.slice(0, input.limit || 50);
      return {items, memberInfo: membersOf(input.channelId, context)};
    },
    channelSearch: ({input}) => {
      const found = [];
      for (const thread of store().threads || []) {
        const hit = conversation(thread.id).find(m => (m.message || '').includes(input.searchText));
        if (hit)
          found.push({name: thread.name, channelId: thread.id, searchedText: hit.message,
                      phoneNumber: thread.phoneNumber, contactMapping: thread.contactMapping});
      }
      return {channelSearch: found};
    },
    // With or without its "+": the message service sends the number as it has it, the messages'
    // data source without it.
    findthreadDetailsByNumber: ({phoneNumber}) =>
      (store().threads || []).find(t =>
        (t.phoneNumber || '').replace(/\+/g, '') === (phoneNumber || '').replace(/\+/g, '')) || null,
    sendChannelMessage: ({input}) => {
      sent += 1;
      const createdAt = new Date().toISOString();
      const id = `sent-${Date.now()}-${sent}`;
      conversation(input.channelId).unshift({
        messageId: id, message: input.text, date: createdAt, time: createdAt.slice(11),
        paginationId: id, authorType: 'AGENT', isRead: true});
      const d = store();
      const thread = (d.threads || []).find(t => t.id === input.channelId);
      if (thread) {
        thread.lastMessage = input.text;
        thread.updatedAt = createdAt;
        d.threads = [thread, ...d.threads.filter(t => t !== thread)];
      }
      log(`sendChannelMessage ${input.channelId} (${input.text.length} characters)`);
      return {success: true, errors: [], value: {id, text: input.text, createdAt}};
    },
    createChannelMessage: ({input}) => {
      sent += 1;
      const id = `channel-${sent}`;
      const createdAt = new Date().toISOString();
      const d = store();
      d.threads = d.threads || [];
      d.threads.unshift({id, name: input.toPhoneNumber, phoneNumber: input.toPhoneNumber,
                         unreadCount: 0, updatedAt: createdAt, lastMessage: input.text});
      conversation(id).unshift({messageId: `${id}-m1`, message: input.text, date: createdAt,
                                time: createdAt.slice(11), paginationId: `${id}-m1`,
                                authorType: 'AGENT', isRead: true});
      return {success: true, errors: [], value: {id, text: input.text, createdAt}};
    },
    updateReadStatus: ({input}) => {
      for (const m of conversation(input.channelId))
        if (input.messageIds.includes(m.messageId)) m.isRead = input.isRead;
      return {success: true, errors: [], value: input};
    },
    updateUnreadCount: ({input}) => {
      const thread = (store().threads || []).find(t => t.id === input.channelId);
      if (thread) thread.unreadCount = input.unreadCount;
      return {success: true, errors: [], value: {id: input.channelId, unreadCount: input.unreadCount}};
    },
    deleteThread: ({channelId}) => {
      const d = store();
      const before = (d.threads || []).length;
      d.threads = (d.threads || []).filter(t => t.id !== channelId);
      if (d.threads.length === before)
        return {success: false, errors: [{code: 'NOT_FOUND', message: 'Channel not found'}], id: channelId};
      return {success: true, errors: [], id: channelId, value: {id: channelId}};
    },
    deleteChannelMessages: ({input}) => {
      const d = store();
      d.messages = d.messages || {};
      d.messages[input.channelId] = conversation(input.channelId).filter(m => !input.messageIds.includes(m.messageId));
      return {success: true, errors: [], channelId: input.channelId, messageIds: input.messageIds};
    },
    saveChannelContactMapping: ({input}) => {
      for (const thread of store().threads || [])
        if (thread.id === input.channelId)
          thread.contactMapping = {contactId: input.contactId, contactName: input.contactName};
      return {success: true, errors: []};
    },
    smsLogsV2: ({input}) => {
      const wanted = new Set();
      for (const f of (input.filter && input.filter.dimensionFilters) || [])
        if (f.dimension === 'channel_id') for (const v of f.values || []) wanted.add(v);
      const items = (store().threads || []).filter(t => wanted.has(t.id)).map(t => ({
        id: `sms-log-${t.id}`, channel_id: t.id, contact_number: t.phoneNumber,
        contact_name: t.contactName || null, direction: 'OUTBOUND', created_on: t.updatedAt}));
      return {items, totalCount: items.length, errors: []};
    },
  };
};
