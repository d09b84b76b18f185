// Settings requests: each goes out with the session's token, and an answered
// user record replaces the stored one.

import { type AnswerOf, type Endpoint, pathOf, userEndpoints, userSchema } from "@quorvane/contract";
import { ApiRequestError, apiUpload, callEndpoint, type EndpointOptions } from "../../kit/session/api";
import { useAuth, type User } from "../../kit/session/auth-store";

function sessionToken(): string {
  const token = useAuth.getState().token;
  if (!token) throw new ApiRequestError(401, "unauthorized", "Sign in to continue.");
  return token;
}

export function signedInCall<E extends Endpoint>(e: E, options: Omit<EndpointOptions<E>, "token"> = {}): Promise<AnswerOf<E>> {
  return callEndpoint(e, { ...options, token: sessionToken() });
}

/** A request whose answer is the user record; the stored user follows it. */
export async function userChange<E extends Endpoint>(e: E, options: Omit<EndpointOptions<E>, "token"> = {}): Promise<User> {
  const token = sessionToken();
  const user = (await callEndpoint(e, { ...options, token })) as User;
  useAuth.getState().replaceUser(user, token);
  return user;
}

/** Uploads a prepared picture as its bytes; the stored user follows the answer. */
export async function uploadAvatar(picture: Blob): Promise<User> {
  const token = sessionToken();
  const data = await apiUpload<unknown>(pathOf(userEndpoints.putAvatar), picture, { token, contentType: picture.type });
  const parsed = userSchema.safeParse(data);
  if (!parsed.success) {
    throw new ApiRequestError(200, "invalid_answer", "The Quorvane service answered something this app does not understand.");
  }
  useAuth.getState().replaceUser(parsed.data, token);
  return parsed.data;
}
