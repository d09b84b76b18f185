// Outgoing mail. With SMTP configured, nodemailer sends it; otherwise every
// message is printed on standard output and written to the outbox folder
// beside the database, so whoever runs the service locally reads the code.

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import nodemailer from "nodemailer";
import type { Settings } from "./settings";

export interface Message {
  to: string;
  subject: string;
  text: string;
}

export interface Mailer {
  send(message: Message): Promise<void>;
  /** Called with every message before it goes (the test control plug-in listens). */
  onSend?: (message: Message) => void;
}

export function createMailer(settings: Settings, out: NodeJS.WritableStream = process.stdout): Mailer {
  if (settings.smtpUrl) {
    const url = new URL(settings.smtpUrl);
    if (settings.smtpPassword) url.password = encodeURIComponent(settings.smtpPassword);
    const transport = nodemailer.createTransport(url.toString());
    const mailer: Mailer = {
      async send(message) {
        mailer.onSend?.(message);
        await transport.sendMail({ from: settings.mailFrom, to: message.to, subject: message.subject, text: message.text });
      },
    };
    return mailer;
  }
  const outbox = path.join(settings.dataDir, "outbox");
  let sequence = 0;
  const mailer: Mailer = {
    async send(message) {
      mailer.onSend?.(message);
      const stamp = new Date().toISOString().replace(/[:.]/g, "-");
      mkdirSync(outbox, { recursive: true, mode: 0o700 });
      const file = path.join(outbox, `${stamp}-${process.pid}-${++sequence}.eml`);
      const text = `From: ${settings.mailFrom}\nTo: ${message.to}\nSubject: ${message.subject}\n\n${message.text}\n`;
      writeFileSync(file, text, { mode: 0o600 });
      out.write(`\n--- mail to ${message.to} (${file}) ---\nSubject: ${message.subject}\n\n${message.text}\n--- end of mail ---\n\n`);
    },
  };
  return mailer;
}
